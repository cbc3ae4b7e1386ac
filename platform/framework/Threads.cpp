/*
 * Keeps a list of thread pointers that it does not own, guarded by one mutex, and applies abort, a
 * bounded wait and a state report to every entry. Each operation holds the lock throughout, so a
 * thread cannot add or remove itself while it is being aborted, waited for or printed.
 */
#include "framework/Threads.h"

#include "framework/Thread.h"

#include <algorithm>
#include <chrono>

void Threads::add(Thread* thread)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _threads.push_back(thread);
}

void Threads::remove(Thread* thread)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _threads.erase(std::remove(_threads.begin(), _threads.end(), thread), _threads.end());
}

size_t Threads::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _threads.size();
}

void Threads::abortAll()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (Thread* thread : _threads)
        thread->abortThread();
}

int Threads::timedWaitAll(double seconds)
{
    // All threads share one deadline. With 5 seconds and a first thread that takes 3, the second
    // gets the remaining 2, and once the deadline has passed each later thread gets 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::lock_guard<std::mutex> lock(_mutex);
    for (Thread* thread : _threads) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // Returns at the first thread that does not end in time, and later threads are not waited
        // for.
        if (!thread->timedWait(left > 0 ? left : 0))
            return 1;
    }
    return 0;
}

std::ostream& operator<<(std::ostream& out, const Threads& threads)
{
    std::lock_guard<std::mutex> lock(threads._mutex);
    for (const Thread* thread : threads._threads) {
        // A finished thread shows as finished even when it was aborted; the abort appears only as
        // the suffix.
        const char* state = thread->hasFinished() ? "finished" : thread->isRunning() ? "running" : "not started";
        out << thread->getName() << " [" << state << (thread->isAborted() ? ", aborted" : "") << ", "
            << thread->queuedEvents() << " events queued]\n";
    }
    return out;
}
