#include "PendingRequest.h"

#include <civetweb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const size_t kReadChunk = 16384;

// The code of a status line ("HTTP/1.1 200 OK"), or 0.
int statusCode(const char* text, size_t length)
{
    const char prefix[] = "HTTP/";
    if (length < sizeof prefix - 1 || std::memcmp(text, prefix, sizeof prefix - 1) != 0)
        return 0;
    const char* space = static_cast<const char*>(std::memchr(text, ' ', length));
    if (space == nullptr || size_t(space - text) + 4 > length)
        return 0;
    int code = 0;
    for (int i = 1; i <= 3; ++i) {
        if (space[i] < '0' || space[i] > '9')
            return 0;
        code = code * 10 + (space[i] - '0');
    }
    return code >= 100 ? code : 0;
}

}  // namespace

PendingRequest::PendingRequest(::mg_connection* connection, void* serverParam)
    : mongoose::mg_connection{}, _connection(connection), _body(1, '\0')
{
    const mg_request_info* info = mg_get_request_info(connection);
    request_method = info->request_method;
    uri = info->local_uri ? info->local_uri : info->request_uri;
    http_version = info->http_version;
    query_string = info->query_string;
    std::snprintf(remote_ip, sizeof remote_ip, "%s", info->remote_addr);
    remote_port = static_cast<unsigned short>(info->remote_port);
    num_headers = std::min(info->num_headers, int(mongoose::MG_MAX_HTTP_HEADERS));
    for (int i = 0; i < num_headers; ++i)
        http_headers[i] = {info->http_headers[i].name, info->http_headers[i].value};
    content = _body.data();
    server_param = serverParam;
}

bool PendingRequest::authorized(const char* passwordFile, const char* realm)
{
    return mg_check_digest_access_authentication(_connection, realm, passwordFile) > 0;
}

int PendingRequest::readBody(size_t limit)
{
    const long long announced = mg_get_request_info(_connection)->content_length;
    if (announced > 0 && static_cast<unsigned long long>(announced) > limit)
        return 413;
    // civetweb leaves this to whoever reads the body; curl would wait a second for it.
    const char* expect = mg_get_header(_connection, "Expect");
    if (expect != nullptr && strcasecmp(expect, "100-continue") == 0 && http_version != nullptr &&
        std::strcmp(http_version, "1.1") == 0)
        mg_printf(_connection, "HTTP/1.1 100 Continue\r\n\r\n");
    std::vector<char> body;
    if (announced > 0)
        body.reserve(static_cast<size_t>(announced) + 1);
    char chunk[kReadChunk];
    for (;;) {
        const int got = mg_read(_connection, chunk, sizeof chunk);
        if (got < 0)
            return 400;
        if (got == 0)
            break;
        if (body.size() + static_cast<size_t>(got) > limit)
            return 413;
        body.insert(body.end(), chunk, chunk + got);
    }
    content_len = body.size();
    body.push_back('\0');
    _body.swap(body);
    content = _body.data();
    return 0;
}

int PendingRequest::refuse(int status, const char* text)
{
    mg_send_http_error(_connection, status, "%s", text);
    return status;
}

PendingRequest::Outcome PendingRequest::waitForOutcome()
{
    std::unique_lock<std::mutex> lock(_mutex);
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
    _finished.wait(lock, [this] { return _released; });
}

size_t PendingRequest::write(const void* data, size_t length)
{
    if (!_answered) {
        // For civetweb's access log.
        if (const int code = statusCode(static_cast<const char*>(data), length))
            _status = code;
    }
    _answered = true;
    const int sent = mg_write(_connection, data, length);
    return sent > 0 ? static_cast<size_t>(sent) : 0;
}

void PendingRequest::requestAuthorization(const char* realm)
{
    mg_send_digest_access_authentication_request(_connection, realm);
    _answered = true;
    _status = 401;
}

void PendingRequest::finish(Outcome outcome)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_outcome != Outcome::Waiting)
        return;
    _outcome = outcome;
    _finished.notify_all();
}
