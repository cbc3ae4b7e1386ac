/*
 * Runs the server. Each civetweb worker wraps its connection in a PendingRequest, checks digest
 * credentials, reads the body within the shared budget and pushes the request onto the queue. The
 * worker then blocks until the polling thread settles the request's outcome. poll() starts
 * civetweb the first time it is called, drops privileges once civetweb listens, polls again the
 * requests a handler kept open with MG_MORE, and passes each queued request to the Mongoose
 * handler on its own thread. Option changes restart civetweb under the poll mutex. stop() cancels
 * queued and open requests and waits for their workers to release them before civetweb stops.
 */
#include "http/HttpServer.h"

#include "framework/SystemLoggerSingleton.h"
#include "http/CivetwebContext.h"
#include "http/PendingRequest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

// Options whose values the server reads or checks itself.
const char* const PasswordFileOption = "global_auth_file";
const char* const RealmOption = "auth_domain";
const char* const RunAsUserOption = "run_as_user";
// Beside a body of the largest size, the small ones of other requests.
const size_t kBodyBudgetBeyondLimit = 1024 * 1024;

// Marks the thread that runs the handler, for the calls a handler must not make.
class HandlerScope {
public:
    explicit HandlerScope(std::atomic<std::thread::id>& thread) : _thread(thread)
    {
        _thread.store(std::this_thread::get_id());
    }
    // The default id matches no thread, so inHandler() turns false again even when the scope ends
    // by an exception.
    ~HandlerScope() { _thread.store(std::thread::id()); }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    std::atomic<std::thread::id>& _thread;
};

// When a handler throws, the requests it leaves behind are answered 503 rather than kept waiting.
class CancelOnExit {
public:
    explicit CancelOnExit(RequestQueue::Requests& requests) : _requests(requests) {}
    ~CancelOnExit()
    {
        // Callers empty the list on the normal path, so only the requests still listed when an
        // exception unwinds are cancelled.
        for (const auto& request : _requests)
            request->finish(PendingRequest::Outcome::Cancelled);
    }
    CancelOnExit(const CancelOnExit&) = delete;
    CancelOnExit& operator=(const CancelOnExit&) = delete;

private:
    RequestQueue::Requests& _requests;
};

}  // namespace

// The budget is the limit plus one mebibyte: with the default limit, 67108864 + 1048576 = 68157440
// bytes. The lambda runs on a civetweb worker, and a 0 from it leaves the request to civetweb.
HttpServer::HttpServer(void* serverParam, mongoose::mg_handler_t handler, size_t bodyLimit)
    : _serverParam(serverParam),
      _handler(handler),
      _bodyLimit(bodyLimit),
      _bodyBudget(bodyLimit + kBodyBudgetBeyondLimit),
      _civetweb(std::make_unique<CivetwebContext>([this](::mg_connection* connection) {
          // A static file needs no request object when there are no credentials to check.
          if (_passwordFile.empty() && !forHandler(PendingRequest::uriOf(connection)))
              return 0;
          // Held through a shared_ptr, so the request outlives whichever of the worker and the
          // queue lets go first.
          return handOver(std::make_shared<PendingRequest>(connection, _serverParam, _bodyBudget));
      }))
{
}

HttpServer::~HttpServer()
{
    // Taking the poll mutex makes any poll in progress finish before the server stops.
    std::lock_guard<std::mutex> lock(_pollMutex);
    stop();
}

const char* HttpServer::setOption(const char* name, const char* value)
{
    // These checks come before the lock and change nothing, so a refused call leaves the options
    // and civetweb as they were.
    if (name == nullptr || !HttpOptions::isValid(name))
        return failure("No such option");
    // Restarting civetweb would wait for the worker whose request is being handled.
    if (inHandler())
        return failure("Options cannot change while a request is handled");
    // Without root civetweb could not open its ports again.
    if (_privilegesDropped)
        return failure("Options cannot change once privileges are dropped");
    // A password file or user that cannot be used is refused here, before civetweb is restarted
    // for it.
    if (std::string(name) == PasswordFileOption && value != nullptr && *value != '\0' && access(value, R_OK) != 0)
        return failure(std::string("Cannot read ") + value + ": " + std::strerror(errno));
    if (std::string(name) == RunAsUserOption && value != nullptr && *value != '\0' && getpwnam(value) == nullptr)
        return failure(std::string("Unknown user ") + value);

    std::lock_guard<std::mutex> lock(_pollMutex);
    const bool wasRunning = _civetweb->running();
    // The earlier explicit value is kept so that a failed restart can put it back.
    const auto previous = _options.explicitValue(name);
    _options.set(name, value);
    // While civetweb is stopped, most options are only stored and the next poll starts with them.
    // A listening port starts civetweb at once, so a failure to start is returned from this call.
    if (!wasRunning && std::string(name) != HttpOptions::ListeningPort)
        return nullptr;

    std::string error = restart();
    if (error.empty())
        return nullptr;
    // On failure, the previous value is restored and civetweb restarted with it if it was running.
    // If that restart fails too, it is only logged, civetweb stays stopped, and the first error is
    // returned.
    _options.restore(name, previous);
    if (wasRunning) {
        const std::string again = restart();
        if (!again.empty())
            SystemLoggerSingleton::Instance().error("HTTP server stopped: %s", again.c_str());
    }
    return failure(std::move(error));
}

void HttpServer::setBodyLimit(const char* uri, size_t limit)
{
    if (uri == nullptr)
        return;
    std::lock_guard<std::mutex> lock(_urisMutex);
    _bodyLimits[uri] = limit;
}

void HttpServer::setHandlerUri(const char* uri)
{
    std::lock_guard<std::mutex> lock(_urisMutex);
    // Clearing the set makes forHandler() true for every URI again.
    if (uri == nullptr)
        _handlerUris.clear();
    else
        _handlerUris.emplace(uri);
}

bool HttpServer::forHandler(const char* uri)
{
    std::lock_guard<std::mutex> lock(_urisMutex);
    // The transparent comparator looks the view up without building a string. With URIs named, a
    // null URI never reaches the handler.
    return _handlerUris.empty() || (uri != nullptr && _handlerUris.count(std::string_view(uri)) != 0);
}

size_t HttpServer::bodyWanted(const char* uri)
{
    if (uri == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(_urisMutex);
    const auto found = _bodyLimits.find(uri);
    // 0 for a URI with no limit set, so its body is not read for the handler.
    return found == _bodyLimits.end() ? 0 : found->second;
}

const char* HttpServer::option(const char* name) const
{
    if (name == nullptr || !HttpOptions::isValid(name))
        return nullptr;
    const char* value = _options.value(name);
    // A valid option with neither a value nor a default reads as "", not null.
    return value ? value : "";
}

time_t HttpServer::poll(int milliseconds)
{
    // A handler that polls would lock _pollMutex again on its own thread, so it only gets the
    // time.
    if (inHandler())
        return time(nullptr);

    std::lock_guard<std::mutex> lock(_pollMutex);
    // civetweb is started by a poll only once. After a failed start, only setOption() tries again.
    if (!_civetweb->running() && !_startAttempted) {
        const std::string error = restart();
        if (!error.empty())
            SystemLoggerSingleton::Instance().error("HTTP server did not start: %s", error.c_str());
    }
    dropPrivileges();
    pollOpenRequests();
    // A negative wait is taken as 0, so takeAll() returns without blocking.
    RequestQueue::Requests waiting = _queue.takeAll(std::chrono::milliseconds(std::max(milliseconds, 0)));
    const CancelOnExit cancelUnserved(waiting);
    while (!waiting.empty()) {
        const std::shared_ptr<PendingRequest> request = waiting.front();
        waiting.pop_front();
        serve(request);
    }
    return time(nullptr);
}

const char* HttpServer::failure(std::string text)
{
    // Kept in a member so the returned pointer stays valid after this returns.
    _error = std::move(text);
    return _error.c_str();
}

std::string HttpServer::restart()
{
    stop();
    // Read while civetweb is stopped, so the workers never see these change under them.
    _passwordFile = _options.value(PasswordFileOption) ? _options.value(PasswordFileOption) : "";
    _realm = _options.value(RealmOption) ? _options.value(RealmOption) : "";
    _startAttempted = true;
    // The queue opens before civetweb starts so that the first requests can be pushed. It closes
    // again if the start fails.
    _queue.open();
    std::string error = _civetweb->start(_options.civetwebOptions());
    if (!error.empty()) {
        _queue.close();
        return error;
    }
    // Ports asked as 0 are fixed to the ones bound, so later restarts reuse them.
    _options.recordBoundPorts(_civetweb->boundPorts());
    return error;
}

// After every option has been applied and civetweb listens: the privileges are dropped last,
// process-wide, as civetweb would have dropped them at each start.
void HttpServer::dropPrivileges()
{
    const char* user = _options.value(RunAsUserOption);
    // A failed attempt is not repeated. While civetweb is not running, a later poll tries again.
    if (_privilegesTried || user == nullptr || *user == '\0' || !_civetweb->running())
        return;
    _privilegesTried = true;
    const passwd* account = getpwnam(user);
    if (account == nullptr) {
        SystemLoggerSingleton::Instance().error("HTTP server cannot run as %s: unknown user", user);
        return;
    }
    // Already that user: nothing to drop, and options may still change.
    if (getuid() == account->pw_uid && geteuid() == account->pw_uid)
        return;
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    // Groups are set before the user id, as after setuid() the process could no longer change
    // them.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        SystemLoggerSingleton::Instance().error("HTTP server cannot run as %s: %s", user, std::strerror(errno));
        return;
    }
    _privilegesDropped = true;
}

// Workers waiting on the queue or on an open request would keep civetweb from stopping.
void HttpServer::stop()
{
    // Open requests get MG_CLOSE on this thread first. Then every cancelled request is finished
    // and released by its worker, so no worker is still waiting when civetweb stops.
    RequestQueue::Requests cancelled = _queue.close();
    for (const auto& request : _open) {
        HandlerScope scope(_handlerThread);
        call(*request, mongoose::MG_CLOSE);
    }
    cancelled.insert(cancelled.end(), _open.begin(), _open.end());
    _open.clear();
    for (const auto& request : cancelled)
        request->finish(PendingRequest::Outcome::Cancelled);
    for (const auto& request : cancelled)
        request->waitUntilReleased();
    _civetweb->stop();
}

// On a civetweb worker thread.
int HttpServer::handOver(const std::shared_ptr<PendingRequest>& request)
{
    const int status = respond(request);
    // Released only after the answer is written, which is what stop() waits for.
    request->release();
    return status;
}

// civetweb's own check of its global_auth_file is not used: when a request goes back to
// civetweb after the handler, civetweb checks it again and leaks the user name it kept.
int HttpServer::respond(const std::shared_ptr<PendingRequest>& request)
{
    if (!_passwordFile.empty()) {
        // A stale nonce gets a fresh challenge flagged stale, so the client retries without asking
        // for new credentials.
        const auto verdict = request->checkCredentials(_digest, _passwordFile, _realm);
        if (verdict != DigestAuthentication::Verdict::Accepted) {
            request->requestAuthorization(_realm, _digest.newNonce(), verdict == DigestAuthentication::Verdict::Stale);
            return request->status();
        }
    }
    if (!forHandler(request->uri))
        return 0;
    // readBody() returns 0 when the body was read, else the status to refuse with.
    if (const int refusal = request->readBody(bodyWanted(request->uri), _bodyLimit)) {
        const char* reason = refusal == 413   ? "Request body too large"
                             : refusal == 503 ? "Too many request bodies at once"
                                              : "Request body unreadable";
        return request->refuse(refusal, reason);
    }
    // The push fails once stop() has closed the queue.
    if (!_queue.push(request))
        return request->refuse(503, "Server stopping");
    switch (request->waitForOutcome()) {
    case PendingRequest::Outcome::FallThrough:
        return 0;
    case PendingRequest::Outcome::Cancelled:
        // A cancelled request the handler already answered keeps that answer.
        if (!request->answered())
            return request->refuse(503, "Server stopping");
        break;
    default:
        break;
    }
    return request->status();
}

void HttpServer::serve(const std::shared_ptr<PendingRequest>& request)
{
    HandlerScope scope(_handlerThread);
    RequestQueue::Requests current{request};
    const CancelOnExit cancelOnThrow(current);
    try {
        // Without a handler this is always MG_TRUE (see call()), so every request passes.
        if (call(*request, mongoose::MG_AUTH) == mongoose::MG_FALSE) {
            request->requestAuthorization(_realm, _digest.newNonce());
            close(request, false);
            return;
        }
        const int result = call(*request, mongoose::MG_REQUEST);
        // MG_MORE keeps the request open for later polls. An MG_FALSE with nothing written goes
        // back to civetweb.
        if (result == mongoose::MG_MORE)
            _open.push_back(request);
        else
            close(request, result == mongoose::MG_FALSE && !request->answered());
    } catch (const std::exception& error) {
        fail(request, error.what());
    } catch (...) {
        fail(request, "unknown exception");
    }
    // Emptied so the guard does not cancel a request that was closed or kept open.
    current.clear();
}

void HttpServer::pollOpenRequests()
{
    HandlerScope scope(_handlerThread);
    // Copied and cleared so that only the requests answering other than MG_TRUE go back into
    // _open. One whose handler throws is failed and dropped.
    RequestQueue::Requests open(_open.begin(), _open.end());
    _open.clear();
    const CancelOnExit cancelOnThrow(open);
    while (!open.empty()) {
        const std::shared_ptr<PendingRequest> request = open.front();
        try {
            if (call(*request, mongoose::MG_POLL) == mongoose::MG_TRUE)
                close(request, false);
            else
                _open.push_back(request);
        } catch (const std::exception& error) {
            fail(request, error.what());
        } catch (...) {
            fail(request, "unknown exception");
        }
        // Popped only after it is handled, so an exception that escaped would leave it listed for
        // cancellation.
        open.pop_front();
    }
}

void HttpServer::close(const std::shared_ptr<PendingRequest>& request, bool leaveToCivetweb)
{
    call(*request, mongoose::MG_CLOSE);
    // MG_CLOSE always comes before finish(), so the handler is done with the request before its
    // worker goes on.
    request->finish(leaveToCivetweb ? PendingRequest::Outcome::FallThrough : PendingRequest::Outcome::Handled);
}

void HttpServer::fail(const std::shared_ptr<PendingRequest>& request, const char* what)
{
    SystemLoggerSingleton::Instance().error("HTTP handler failed on %s: %s", request->uri ? request->uri : "", what);
    // A 500 only if the handler wrote nothing yet.
    if (!request->answered())
        request->refuse(500, "Internal Server Error");
    try {
        call(*request, mongoose::MG_CLOSE);
    } catch (...) {
        // It failed already; the request ends all the same.
    }
    // Handled, not FallThrough, so civetweb does not answer a second time.
    request->finish(PendingRequest::Outcome::Handled);
}

// Without a handler every request is allowed and left to civetweb.
int HttpServer::call(PendingRequest& request, mongoose::mg_event event)
{
    if (_handler == nullptr)
        return event == mongoose::MG_AUTH ? mongoose::MG_TRUE : mongoose::MG_FALSE;
    return _handler(&request, event);
}
