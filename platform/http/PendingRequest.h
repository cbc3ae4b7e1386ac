#pragma once

#include "mongoose.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

struct mg_connection;  // civetweb's

// One request handed from the civetweb worker that read it to the thread that runs the handler.
// The worker waits in waitForOutcome() while the handler writes straight to its connection; the
// request line and headers stay in civetweb's buffers meanwhile.
class PendingRequest : public mongoose::mg_connection {
public:
    enum class Outcome {
        Waiting,
        Handled,      // the handler answered
        FallThrough,  // civetweb serves it (static files)
        Cancelled,    // the server stops
    };

    // The connection being handled by the civetweb worker that calls this.
    PendingRequest(::mg_connection* connection, void* serverParam);
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Worker: civetweb's digest check against a password file.
    bool authorized(const char* passwordFile, const char* realm);
    // Worker: reads the whole body; 0, or the status to refuse the request with.
    int readBody(size_t limit);
    // Worker: answers with an error page; returns status.
    int refuse(int status, const char* text);
    // Worker: blocks until the request is finished.
    Outcome waitForOutcome();
    // Worker: done with the connection.
    void release();

    // Asks for digest credentials (401).
    void requestAuthorization(const char* realm);

    // Handler thread.
    size_t write(const void* data, size_t length);
    void finish(Outcome outcome);
    // Until the worker has released the connection: a cancelled request's 503 must go out
    // before civetweb stops.
    void waitUntilReleased();

    // Whether anything was written, and the status line's code (200 if none was seen).
    bool answered() const { return _answered; }
    int status() const { return _status; }

private:
    ::mg_connection* _connection;
    std::vector<char> _body;  // NUL-terminated
    bool _answered = false;
    int _status = 200;

    std::mutex _mutex;
    std::condition_variable _finished;
    Outcome _outcome = Outcome::Waiting;
    bool _released = false;
};
