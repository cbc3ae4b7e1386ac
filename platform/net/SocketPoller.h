#pragma once

#include <poll.h>
#include <signal.h>

#include <mutex>
#include <vector>

// Waits on several descriptors at once. Sockets may be added from another thread while a
// poll runs; they take part from the next poll on.
class SocketPoller {
public:
    // A negative time-out waits without limit. The signal mask (may be null) is the thread's
    // mask while it waits: signals in it stay blocked, so that only the thread meant to handle
    // them does.
    SocketPoller(double timeoutSeconds, const sigset_t* signalMask);

    // Adding a descriptor again replaces the events it is polled for.
    void addSocket(int descriptor, short events = POLLIN);
    void removeSocket(int descriptor);
    // Negative with errno on error, 0 on time-out, else the number of descriptors with events.
    int poll();
    // The events of the last poll for the descriptor; 0 for one not polled.
    short returnedEvents(int descriptor) const;
    double getTimeout() const { return _timeoutSeconds; }

private:
    double _timeoutSeconds;
    bool _hasSignalMask;
    sigset_t _signalMask;
    mutable std::mutex _mutex;
    std::vector<pollfd> _entries;
};
