#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

class PendingRequest;

// Requests waiting for the handler thread. While closed it takes nothing, so that no worker
// waits on a server that is stopping.
class RequestQueue {
public:
    using Requests = std::deque<std::shared_ptr<PendingRequest>>;

    // False when closed.
    bool push(std::shared_ptr<PendingRequest> request);
    // Waits up to timeout for a request; all that are waiting then.
    Requests takeAll(std::chrono::milliseconds timeout);
    // Returns the requests that were waiting, for the caller to cancel.
    Requests close();
    void open();
    size_t size() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _arrived;
    Requests _requests;
    bool _open = false;
};
