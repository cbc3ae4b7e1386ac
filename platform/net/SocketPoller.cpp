/*
 * Keeps a lock-guarded table of descriptors and the events each is polled for, and waits on all of
 * them at once with ppoll. addSocket and removeSocket edit the table and may run on other threads.
 * poll copies the table, waits on the copy without holding the lock, then writes each result back
 * into the live table by descriptor. returnedEvents reads those results until the next poll. A
 * descriptor added during a wait is not in the copy, so it reads 0 until the following poll.
 */
#include "net/SocketPoller.h"

#include <cerrno>
#include <cmath>
#include <ctime>

SocketPoller::SocketPoller(double timeoutSeconds, const sigset_t* signalMask)
    : _timeoutSeconds(timeoutSeconds), _hasSignalMask(signalMask != nullptr)
{
    // Without a mask, _signalMask is still emptied so the member is never left uninitialised; poll
    // passes null in that case anyway.
    if (signalMask)
        _signalMask = *signalMask;
    else
        sigemptyset(&_signalMask);
}

void SocketPoller::addSocket(int descriptor, short events)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A linear search keeps at most one entry per descriptor, so adding it again only changes its
    // events.
    for (pollfd& entry : _entries) {
        if (entry.fd == descriptor) {
            entry.events = events;
            return;
        }
    }
    _entries.push_back(pollfd{descriptor, events, 0});
}

void SocketPoller::removeSocket(int descriptor)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto entry = _entries.begin(); entry != _entries.end(); ++entry) {
        if (entry->fd == descriptor) {
            _entries.erase(entry);
            return;
        }
    }
}

int SocketPoller::poll()
{
    std::vector<pollfd> polled;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // ppoll runs on a copy, so the lock is not held during the wait and other threads can add
        // or remove sockets meanwhile.
        polled = _entries;
    }
    timespec timeout{};
    timespec* limit = nullptr;
    if (_timeoutSeconds >= 0) {
        // The seconds are split into whole and fractional parts. For example, 0.01 gives tv_sec 0
        // and tv_nsec 10000000, and 5.0 gives 5 and 0.
        double whole = std::floor(_timeoutSeconds);
        timeout.tv_sec = static_cast<time_t>(whole);
        timeout.tv_nsec = static_cast<long>((_timeoutSeconds - whole) * 1e9);
        limit = &timeout;
    }
    int result = ppoll(polled.data(), polled.size(), limit, _hasSignalMask ? &_signalMask : nullptr);
    // errno is saved straight after ppoll and restored before returning, so a caller reading errno
    // after a negative result sees ppoll's value and not the bookkeeping's.
    int error = errno;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Every entry is cleared first, so after a time-out or an error all descriptors read 0.
        // Entries added or removed during the wait are matched by descriptor and not by position.
        for (pollfd& entry : _entries) {
            entry.revents = 0;
            for (const pollfd& done : polled)
                if (done.fd == entry.fd && result > 0)
                    entry.revents = done.revents;
        }
    }
    errno = error;
    return result;
}

short SocketPoller::returnedEvents(int descriptor) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const pollfd& entry : _entries)
        if (entry.fd == descriptor)
            return entry.revents;
    return 0;
}
