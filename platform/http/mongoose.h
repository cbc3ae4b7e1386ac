#pragma once

#include <cstddef>
#include <ctime>

// The Mongoose 5.6 calls the web server is written against, served by civetweb.
//
// Handlers run on the thread that calls mg_poll_server, one request at a time. civetweb's worker
// threads read each request's head, and its body as far as mg_set_body_limit asks (bodies over
// 64 MiB are refused with 413), and wait while the handler runs; what the handler writes goes to
// the client at once, so an answer has arrived even if the handler never returns (it may
// replace the process: every socket is close-on-exec). A request the handler leaves to civetweb
// keeps the body it was not given (an upload by PUT, a post to a CGI script). A handler that
// throws fails its own request (500 unless it wrote already) and the server goes on.
// With "global_auth_file" set, only requests with valid digest credentials for the
// "auth_domain" realm reach the handler or the files: for the request's own URI, on a nonce of
// this server's that is a few minutes old at most, each nonce count once.
// "run_as_user" takes effect at the first poll, after every option; options cannot change after.
namespace mongoose {

enum { MG_MAX_HTTP_HEADERS = 64 };

// One request, as the handler sees it. The strings stay valid until the handler has answered
// MG_CLOSE; content is never null and holds content_len bytes followed by a NUL: the body, as
// far as mg_set_body_limit gives it.
struct mg_connection {
    const char* request_method;  // "GET", "POST", ...
    const char* uri;             // URL-decoded, without the query string
    const char* http_version;    // "1.0", "1.1"
    const char* query_string;    // after the '?', or null
    char remote_ip[48];
    unsigned short remote_port;
    int num_headers;
    struct mg_header {
        const char* name;
        const char* value;
    } http_headers[MG_MAX_HTTP_HEADERS];
    char* content;
    size_t content_len;
    void* server_param;      // as given to mg_create_server
    void* connection_param;  // the handler's own, null at first
    void* callback_param;    // unused: there is no connection iteration
};

struct mg_server;

// Raised: MG_AUTH and MG_REQUEST for every request, MG_POLL on each poll for a request answered
// MG_MORE, and MG_CLOSE when the handler is done with a request. The rest belong to Mongoose's
// client and websocket sides, which this layer does not offer.
enum mg_event {
    MG_POLL = 100,
    MG_CONNECT,
    MG_AUTH,
    MG_REQUEST,
    MG_REPLY,
    MG_RECV,
    MG_CLOSE,
    MG_WS_HANDSHAKE,
    MG_WS_CONNECT,
    MG_HTTP_ERROR
};

// MG_AUTH: MG_FALSE refuses with 401 and a digest challenge. MG_REQUEST: MG_FALSE (with nothing
// written) leaves the request to civetweb's static files, MG_TRUE ends it, MG_MORE keeps it open
// for MG_POLL, which ends it with MG_TRUE.
enum mg_result { MG_FALSE, MG_TRUE, MG_MORE };

typedef int (*mg_handler_t)(struct mg_connection*, enum mg_event);

// A server that listens once "listening_port" is set, or at the first poll ("8080").
struct mg_server* mg_create_server(void* server_param, mg_handler_t handler);
// Stops civetweb; requests still waiting for a handler are answered 503. Sets *server to null.
// Not from inside a handler.
void mg_destroy_server(struct mg_server** server);

// Null on success, else an error text valid until the next call; a failed value is not kept.
// Options apply at once: civetweb is restarted, so a taken port is reported here. Refused from
// inside a handler, and once "run_as_user" has dropped the privileges.
const char* mg_set_option(struct mg_server* server, const char* name, const char* value);
// The value set or the default; "" for an unset option without default, null for an unknown
// name. A listening port of 0 reads as the port that was bound.
const char* mg_get_option(const struct mg_server* server, const char* name);
// Name and default pairs, null-terminated; a null default means none.
const char** mg_get_valid_option_names(void);

// Not Mongoose's: the handler is given the bodies of requests for uri (the URL-decoded path),
// their first limit bytes at most (a handler that wants fewer tells a longer body by its length);
// for other URIs content is empty. Set before requests come.
void mg_set_body_limit(struct mg_server* server, const char* uri, size_t limit);

// Not Mongoose's: the handler serves uri (the URL-decoded path). Once one is named, requests for
// the others go straight to civetweb's static files on civetweb's own threads, never waiting for
// a poll: the handler sees no MG_AUTH or MG_REQUEST for them ("global_auth_file" still applies).
// Until then, and after a call with a null uri, every request goes to the handler.
void mg_set_handler_uri(struct mg_server* server, const char* uri);

// Waits up to milliseconds for requests and runs the handler for each that is waiting.
// Called from inside a handler it serves nothing and returns at once: writes are not
// buffered, so there is nothing to flush. Returns the current time.
time_t mg_poll_server(struct mg_server* server, int milliseconds);

// Write to the client at once; the number of bytes written.
size_t mg_write(struct mg_connection* conn, const void* buf, int len);
size_t mg_printf(struct mg_connection* conn, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The multipart/form-data part at the start of buf (which begins with its boundary line): its
// variable and file names (truncated to fit, NUL-terminated) and its data, pointing into buf.
// Returns the bytes the part takes, where the next part starts; 0 when there is no further
// complete part.
int mg_parse_multipart(const char* buf, int buf_len, char* var_name, int var_name_len, char* file_name,
                       int file_name_len, const char** data, int* data_len);

// The MD5 of the concatenation of a null-terminated list of strings, as 32 lowercase hex digits.
char* mg_md5(char buf[33], ...) __attribute__((sentinel));

}  // namespace mongoose
