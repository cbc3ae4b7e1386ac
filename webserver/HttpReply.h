#pragma once

#include "http/mongoose.h"

#include <string>

// A whole HTTP answer: one status line, its length, its type ("text/html" unless told) and the body.
class HttpReply {
public:
    static void send(mongoose::mg_connection* connection, const char* statusLine, const std::string& body);
    // Extra header lines, each ending in "\r\n", follow the type.
    static void send(mongoose::mg_connection* connection, const char* statusLine, const std::string& body,
                     const char* contentType, const char* extraHeaders = "");
    // "HTTP/1.1 503 Service Unavailable" with the text and the error text in a small page.
    static void sendError(mongoose::mg_connection* connection, const std::string& text, const std::string& errorText);
};
