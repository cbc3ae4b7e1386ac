#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A counting semaphore waited on against the monotonic clock: a response has arrived.
class ResponseSignal {
public:
    void post()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_count;
        _condition.notify_one();
    }
    // True when a post is taken before the time passes; spurious wake-ups wait on.
    bool waitFor(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_condition.wait_for(lock, time, [this] { return _count > 0; }))
            return false;
        --_count;
        return true;
    }
    // Forgets posts nobody waited for.
    void reset()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _count = 0;
    }

private:
    std::mutex _mutex;
    std::condition_variable _condition;
    unsigned _count = 0;
};
