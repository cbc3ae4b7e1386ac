#pragma once

#include "http/BodyBudget.h"
#include "http/BodyBuffer.h"
#include "http/DigestAuthentication.h"
#include "http/mongoose.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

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
    PendingRequest(::mg_connection* connection, void* serverParam, BodyBudget& budget);
    // The uri a request of the connection is given: URL-decoded, without the query string.
    static const char* uriOf(const ::mg_connection* connection);
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Worker: the digest credentials against a password file.
    DigestAuthentication::Verdict checkCredentials(DigestAuthentication& digest, const std::string& passwordFile,
                                                   const std::string& realm);
    // Worker: reads the first wanted bytes of the body at most, as they arrive; the rest stays
    // unread. 0, or the status to refuse the request with: 413 for a body over limit (when
    // wanted reaches it), 400 for one that cannot be read, 503 when the budget is spent.
    int readBody(size_t wanted, size_t limit);
    // Worker: answers with an error page; returns status.
    int refuse(int status, const char* text);
    // Worker: blocks until the request is finished.
    Outcome waitForOutcome();
    // Worker: done with the connection.
    void release();

    // Asks for digest credentials (401) with a nonce; stale: the last ones were right but their
    // nonce is no longer accepted, so a browser asks again without asking its user.
    void requestAuthorization(const std::string& realm, const std::string& nonce, bool stale = false);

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
    const char* _path;  // URL-decoded, as the request named it
    BodyBudget& _budget;
    size_t _budgetTaken = 0;
    BodyBuffer _buffer;
    char _empty[1] = {'\0'};  // the content of a request without a body read
    bool _answered = false;
    int _status = 200;

    std::mutex _mutex;
    std::condition_variable _finished;
    Outcome _outcome = Outcome::Waiting;
    bool _released = false;
};
