#include "webserver/HttpReply.h"

#include <algorithm>
#include <climits>
#include <cstdio>

// Head and body go out in one write: a small second write would wait for the client's delayed
// acknowledgement of the first (Nagle), some 15 ms a page.
void HttpReply::send(mongoose::mg_connection* connection, const char* statusLine, const std::string& body)
{
    send(connection, statusLine, body, "text/html");
}

void HttpReply::send(mongoose::mg_connection* connection, const char* statusLine, const std::string& body,
                     const char* contentType, const char* extraHeaders)
{
    std::string answer = statusLine;
    answer += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nContent-Type: " + contentType + "\r\n" +
              extraHeaders + "\r\n";
    answer += body;
    // Bytes, not a format: a log may hold NULs.
    for (std::size_t offset = 0; offset < answer.size();) {
        const std::size_t length = std::min(answer.size() - offset, std::size_t(INT_MAX));
        if (mongoose::mg_write(connection, answer.data() + offset, int(length)) != length)
            break;
        offset += length;
    }
}

void HttpReply::sendError(mongoose::mg_connection* connection, const std::string& text, const std::string& errorText)
{
    send(connection, "HTTP/1.1 503 Service Unavailable",
         "<http><head><title>Error</title></head><body><pre>" + text + errorText + "</pre></body></http>");
}
