/*
 * Passes shared request pointers from civetweb workers to the handler thread under one mutex. push
 * wakes takeAll, and close empties the queue and refuses pushes until open is called.
 */
#include "http/RequestQueue.h"

#include <utility>

bool RequestQueue::push(std::shared_ptr<PendingRequest> request)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_open)
        return false;
    _requests.push_back(std::move(request));
    _arrived.notify_one();
    return true;
}

RequestQueue::Requests RequestQueue::takeAll(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // On timeout the queue may still be empty, and an empty deque is returned.
    _arrived.wait_for(lock, timeout, [this] { return !_requests.empty(); });
    Requests taken;
    taken.swap(_requests);
    return taken;
}

RequestQueue::Requests RequestQueue::close()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _open = false;
    Requests waiting;
    waiting.swap(_requests);
    return waiting;
}

void RequestQueue::open()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
}

size_t RequestQueue::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests.size();
}
