/*
 * Implements the Mongoose-style C calls by forwarding them to mg_server and HttpOptions. Each
 * mg_connection a handler is given is cast to the PendingRequest that derives from it, so every
 * write reaches civetweb through PendingRequest::write. Multipart parsing and MD5 go to
 * MultipartParser and Md5. Calls given a null server or connection return a neutral value and
 * never dereference it.
 */
#include "http/mongoose.h"

#include "http/HttpServer.h"
#include "http/Md5.h"
#include "http/MultipartParser.h"
#include "http/PendingRequest.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace mongoose {

namespace {

void copyName(const std::string& name, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    // Keeps at most size - 1 bytes so the NUL always fits; a size of 1 gives an empty string.
    const size_t length = std::min(name.size(), size_t(size) - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

}  // namespace

mg_server* mg_create_server(void* server_param, mg_handler_t handler)
{
    try {
        return new mg_server(server_param, handler);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void mg_destroy_server(mg_server** server)
{
    if (server == nullptr)
        return;
    delete *server;
    *server = nullptr;
}

const char* mg_set_option(mg_server* server, const char* name, const char* value)
{
    return server ? server->setOption(name, value) : "No server";
}

const char* mg_get_option(const mg_server* server, const char* name)
{
    return server ? server->option(name) : nullptr;
}

const char** mg_get_valid_option_names(void)
{
    return HttpOptions::validNames();
}

void mg_set_body_limit(mg_server* server, const char* uri, size_t limit)
{
    if (server != nullptr)
        server->setBodyLimit(uri, limit);
}

void mg_set_handler_uri(mg_server* server, const char* uri)
{
    if (server != nullptr)
        server->setHandlerUri(uri);
}

time_t mg_poll_server(mg_server* server, int milliseconds)
{
    // Even without a server the return value is still the current time.
    return server ? server->poll(milliseconds) : time(nullptr);
}

size_t mg_write(mg_connection* conn, const void* buf, int len)
{
    if (conn == nullptr || buf == nullptr || len <= 0)
        return 0;
    return static_cast<PendingRequest*>(conn)->write(buf, static_cast<size_t>(len));
}

size_t mg_printf(mg_connection* conn, const char* fmt, ...)
{
    if (conn == nullptr || fmt == nullptr)
        return 0;
    char small[1024];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the full length it needs, so a length of sizeof small or more means the
    // text was cut and must be formatted again.
    const int length = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (length <= 0)
        return 0;
    if (size_t(length) < sizeof small)
        return static_cast<PendingRequest*>(conn)->write(small, size_t(length));

    std::vector<char> large(size_t(length) + 1);
    // The first vsnprintf used up args, so the list is started again before the second.
    va_start(args, fmt);
    std::vsnprintf(large.data(), large.size(), fmt, args);
    va_end(args);
    // The terminator is not written.
    return static_cast<PendingRequest*>(conn)->write(large.data(), size_t(length));
}

int mg_parse_multipart(const char* buf, int buf_len, char* var_name, int var_name_len, char* file_name,
                       int file_name_len, const char** data, int* data_len)
{
    MultipartParser::Part part;
    const size_t used = (buf && buf_len > 0) ? MultipartParser::parse(std::string_view(buf, size_t(buf_len)), part) : 0;
    copyName(part.name, var_name, var_name_len);
    copyName(part.fileName, file_name, file_name_len);
    if (data)
        *data = used ? part.data.data() : nullptr;
    if (data_len)
        *data_len = int(part.data.size());
    return int(used);
}

char* mg_md5(char buf[33], ...)
{
    Md5 md5;
    va_list args;
    va_start(args, buf);
    // The argument list must end with a null pointer, which stops the loop.
    while (const char* text = va_arg(args, const char*))
        md5.update(text);
    va_end(args);
    const std::string hex = md5.hexDigest();
    // Copies the 32 hex digits and the NUL, which fills the 33-byte buffer.
    std::memcpy(buf, hex.c_str(), hex.size() + 1);
    return buf;
}

}  // namespace mongoose
