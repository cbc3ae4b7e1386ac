#pragma once

#include "http/BodyBudget.h"
#include "http/DigestAuthentication.h"
#include "http/HttpOptions.h"
#include "http/RequestQueue.h"
#include "http/mongoose.h"

#include <atomic>
#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CivetwebContext;
class PendingRequest;

// A Mongoose server over civetweb. civetweb's workers read each request's head, and the body
// where the handler wants it, and queue it; the thread that polls runs the handler for it while
// the worker waits, so handlers run one at a time on that thread and write straight to the
// client. A request the handler leaves alone goes back to civetweb with its body unread. Once the
// handler's URIs are named, requests for the others go to civetweb's static files on the worker
// that read them, without waiting for a poll.
class HttpServer {
public:
    static const size_t DefaultBodyLimit = 64 * 1024 * 1024;

    // Bodies over bodyLimit bytes are refused with 413. All the bodies held at once take at
    // most bodyLimit and a mebibyte more: a request that would go over is refused with 503.
    HttpServer(void* serverParam, mongoose::mg_handler_t handler, size_t bodyLimit = DefaultBodyLimit);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Null on success, else an error text valid until the next call.
    const char* setOption(const char* name, const char* value);
    const char* option(const char* name) const;
    // The handler is given the first limit bytes at most of the bodies of requests for uri (its
    // URL-decoded path); the bodies of other URIs are not read for it.
    void setBodyLimit(const char* uri, size_t limit);
    // The handler serves uri (its URL-decoded path); once one is named, requests for others
    // never reach it. Null: every request reaches the handler again.
    void setHandlerUri(const char* uri);
    time_t poll(int milliseconds);

    // Requests read and waiting for a poll.
    size_t queuedRequests() const { return _queue.size(); }

private:
    bool inHandler() const { return _handlerThread.load() == std::this_thread::get_id(); }
    const char* failure(std::string text);
    // Empty on success.
    std::string restart();
    void stop();
    int handOver(const std::shared_ptr<PendingRequest>& request);
    int respond(const std::shared_ptr<PendingRequest>& request);
    void serve(const std::shared_ptr<PendingRequest>& request);
    void pollOpenRequests();
    // MG_CLOSE, then lets the worker go on.
    void close(const std::shared_ptr<PendingRequest>& request, bool leaveToCivetweb);
    // A handler that threw: its request alone fails.
    void fail(const std::shared_ptr<PendingRequest>& request, const char* what);
    int call(PendingRequest& request, mongoose::mg_event event);
    size_t bodyWanted(const char* uri);
    bool forHandler(const char* uri);
    // Once civetweb listens with every option: run_as_user.
    void dropPrivileges();

    void* _serverParam;
    mongoose::mg_handler_t _handler;
    size_t _bodyLimit;
    // Read by the workers; changed only while civetweb is stopped.
    std::string _passwordFile;
    std::string _realm;

    HttpOptions _options;
    std::string _error;  // what setOption() returned last
    bool _startAttempted = false;
    bool _privilegesTried = false;
    // Then civetweb could not start again (a port below 1024, say): options stay as they are.
    bool _privilegesDropped = false;

    std::mutex _urisMutex;  // the workers look up while the program may add
    std::map<std::string, size_t> _bodyLimits;
    std::set<std::string, std::less<>> _handlerUris;  // empty: all
    BodyBudget _bodyBudget;
    DigestAuthentication _digest;

    std::mutex _pollMutex;  // one thread serves at a time; options change between polls
    std::atomic<std::thread::id> _handlerThread{};
    RequestQueue _queue;
    std::vector<std::shared_ptr<PendingRequest>> _open;  // answered MG_MORE
    std::unique_ptr<CivetwebContext> _civetweb;
};

namespace mongoose {
struct mg_server : HttpServer {
    using HttpServer::HttpServer;
};
}  // namespace mongoose
