/*
 * Carries one civetweb request between two threads. The constructor copies the request's head into
 * the Mongoose-style fields. The worker then reads the body, checks credentials or refuses, and
 * blocks in waitForOutcome until the handler thread calls finish. The handler thread writes
 * straight to the civetweb connection through write, which records whether it answered and with
 * which status. One mutex and condition variable guard the outcome and the released flag, pairing
 * finish with waitForOutcome and release with waitUntilReleased. Body memory is charged to a
 * shared BodyBudget and given back in the destructor.
 */
#include "http/PendingRequest.h"

#include <civetweb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Both the largest single mg_read and the headroom added on each buffer growth.
const size_t kReadChunk = 16384;

// The code of a status line ("HTTP/1.1 200 OK"), or 0.
int statusCode(const char* text, size_t length)
{
    const char prefix[] = "HTTP/";
    // sizeof counts the prefix's NUL, hence the -1: five bytes are compared.
    if (length < sizeof prefix - 1 || std::memcmp(text, prefix, sizeof prefix - 1) != 0)
        return 0;
    const char* space = static_cast<const char*>(std::memchr(text, ' ', length));
    // The space must be followed by three bytes within length: for "HTTP/1.1 200" the space is at
    // 8, and 8 + 4 = 12 fits a length of 12.
    if (space == nullptr || size_t(space - text) + 4 > length)
        return 0;
    int code = 0;
    for (int i = 1; i <= 3; ++i) {
        if (space[i] < '0' || space[i] > '9')
            return 0;
        code = code * 10 + (space[i] - '0');
    }
    // Three digits below 100, such as "099", are not taken as a status.
    return code >= 100 ? code : 0;
}

}  // namespace

PendingRequest::PendingRequest(::mg_connection* connection, void* serverParam, BodyBudget& budget)
    : mongoose::mg_connection{}, _connection(connection), _budget(budget)
{
    const mg_request_info* info = mg_get_request_info(connection);
    request_method = info->request_method;
    uri = uriOf(connection);
    _path = info->request_uri;
    http_version = info->http_version;
    query_string = info->query_string;
    std::snprintf(remote_ip, sizeof remote_ip, "%s", info->remote_addr);
    remote_port = static_cast<unsigned short>(info->remote_port);
    // Headers beyond the fixed array are dropped, so the array is never overrun.
    num_headers = std::min(info->num_headers, int(mongoose::MG_MAX_HTTP_HEADERS));
    for (int i = 0; i < num_headers; ++i)
        http_headers[i] = {info->http_headers[i].name, info->http_headers[i].value};
    // content must never be null; _empty is an empty NUL-terminated string until readBody replaces
    // it.
    content = _empty;
    server_param = serverParam;
}

const char* PendingRequest::uriOf(const ::mg_connection* connection)
{
    const mg_request_info* info = mg_get_request_info(connection);
    return info->local_uri ? info->local_uri : info->request_uri;
}

PendingRequest::~PendingRequest()
{
    // Gives back exactly what readBody took, even when reading stopped with 413, 400 or 503.
    _budget.give(_budgetTaken);
}

DigestAuthentication::Verdict PendingRequest::checkCredentials(DigestAuthentication& digest,
                                                               const std::string& passwordFile,
                                                               const std::string& realm)
{
    // A null method or path becomes an empty string; the query string is passed as it is, null
    // included.
    return digest.check(mg_get_header(_connection, "Authorization"), request_method ? request_method : "",
                        _path ? _path : "", query_string, passwordFile, realm);
}

int PendingRequest::readBody(size_t wanted, size_t limit)
{
    if (wanted == 0)
        return 0;
    const long long announced = mg_get_request_info(_connection)->content_length;
    // An announced length over the limit is refused before anything is read; a length of 0 or less
    // skips this check.
    if (announced > 0 && static_cast<unsigned long long>(announced) > limit)
        return 413;
    const size_t most = std::min(wanted, limit);
    // civetweb leaves this to whoever reads the body; curl would wait a second for it.
    const char* expect = mg_get_header(_connection, "Expect");
    if (expect != nullptr && strcasecmp(expect, "100-continue") == 0 && http_version != nullptr &&
        std::strcmp(http_version, "1.1") == 0)
        mg_printf(_connection, "HTTP/1.1 100 Continue\r\n\r\n");
    // Memory grows with the bytes that came, never from what the client announced.
    char chunk[kReadChunk];
    // With all the body wanted, one byte more than the limit tells a body that is too long.
    const size_t reading = most == limit ? most + 1 : most;
    // Example: with limit 100 and wanted 200, most is 100 and reading is 101, so a 101st byte
    // returns 413. With wanted 50, reading is 50, the loop stops there and the rest stays unread.
    while (_buffer.size() < reading) {
        // Never asks for more than is left to reach reading, so bytes past that point stay in the
        // connection.
        const int got = mg_read(_connection, chunk, std::min(sizeof chunk, reading - _buffer.size()));
        if (got < 0)
            return 400;
        // The body ended before reading was reached; what came is kept.
        if (got == 0)
            break;
        if (_buffer.size() + size_t(got) > most)
            return 413;
        // Room for the bytes and the terminator, in steps that double.
        if (_buffer.capacity() < _buffer.size() + size_t(got) + 1) {
            // Example: capacity 0, 100 bytes arrive, most 1000: max(0, 100 + 1 + 16384) = 16485,
            // capped at most + 1 = 1001.
            const size_t capacity =
                std::min(std::max(_buffer.capacity() * 2, _buffer.size() + size_t(got) + 1 + kReadChunk), most + 1);
            // Only the growth is charged, so _budgetTaken stays equal to the buffer's whole
            // capacity.
            if (!_budget.take(capacity - _buffer.capacity()))
                return 503;
            _budgetTaken += capacity - _buffer.capacity();
            if (!_buffer.reserve(capacity))
                return 503;
        }
        _buffer.append(chunk, size_t(got));
    }
    // A null data pointer leaves content at _empty.
    if (_buffer.data() != nullptr) {
        // Index size is within capacity, because every growth reserved one byte beyond the bytes
        // appended.
        _buffer.data()[_buffer.size()] = '\0';
        content = _buffer.data();
        content_len = _buffer.size();
    }
    return 0;
}

// Written whole here: after a "100 Continue" civetweb 1.15 sends no response head of its own.
int PendingRequest::refuse(int status, const char* text)
{
    // Content-Length is strlen(text), the exact body that follows the head.
    mg_printf(_connection, "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n\r\n%s", status,
              mg_get_response_code_text(_connection, status), std::strlen(text), text);
    // Once answered, a later write takes no status from its data.
    _answered = true;
    _status = status;
    return status;
}

PendingRequest::Outcome PendingRequest::waitForOutcome()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate covers spurious wakeups and a finish that ran before this wait began.
    _finished.wait(lock, [this] { return _outcome != Outcome::Waiting; });
    return _outcome;
}

void PendingRequest::release()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _released = true;
    _finished.notify_all();
}

void PendingRequest::waitUntilReleased()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Returns at once if release already ran.
    _finished.wait(lock, [this] { return _released; });
}

size_t PendingRequest::write(const void* data, size_t length)
{
    // Only the first write is inspected for a status line; later writes are taken as body bytes.
    if (!_answered) {
        // For civetweb's access log.
        if (const int code = statusCode(static_cast<const char*>(data), length))
            _status = code;
    }
    _answered = true;
    const int sent = mg_write(_connection, data, length);
    // A negative or zero mg_write result is reported as 0 bytes written.
    return sent > 0 ? static_cast<size_t>(sent) : 0;
}

void PendingRequest::requestAuthorization(const std::string& realm, const std::string& nonce, bool stale)
{
    // Example: realm "r", nonce "n", stale gives: Digest qop="auth", realm="r", nonce="n",
    // stale=true.
    const std::string challenge =
        "Digest qop=\"auth\", realm=\"" + realm + "\", nonce=\"" + nonce + "\"" + (stale ? ", stale=true" : "");
    mg_response_header_start(_connection, 401);
    mg_response_header_add(_connection, "Content-Length", "0", -1);
    mg_response_header_add(_connection, "WWW-Authenticate", challenge.c_str(), -1);
    mg_response_header_send(_connection);
    _answered = true;
    _status = 401;
}

void PendingRequest::finish(Outcome outcome)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Only the first outcome counts; for instance, Cancelled after Handled is ignored.
    if (_outcome != Outcome::Waiting)
        return;
    _outcome = outcome;
    _finished.notify_all();
}
