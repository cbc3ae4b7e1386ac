/*
 * Runs the OSC server thread as one poll() loop over three descriptors: the discovery socket, the
 * control socket and the thread's event descriptor. Each ready socket is served at most
 * _datagramsPerRound datagrams per round, then events are processed. While there is no discovery
 * server its slot holds -1, and poll gets a time-out that ends at the next retry. A successful
 * retry puts the new socket in that slot. Any std::exception ends the loop and is logged, and the
 * thread then exits.
 */
#include "daemon/osc/ZentarOscServerThread.h"

#include "daemon/core/Zentar.h"
#include "daemon/osc/ZentarOscServer.h"
#include "framework/SystemLoggerSingleton.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

ZentarOscServerThread::ZentarOscServerThread(ZentarOscServer& server)
    : Thread(server.getApplication().getThreads(), "ZentarOscServerThread"), _server(server)
{
}

ZentarOscServerThread::~ZentarOscServerThread()
{
    stopAndWait();
}

void ZentarOscServerThread::run()
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    log.debug(0, "ZentarOscServerThread::run\n");
    try {
        // exitThread below runs whether serve() returns on abort or throws.
        serve();
    } catch (const std::exception& error) {
        log.error("ZentarOscServerThread::run caught %s\n", error.what());
    }
    exitThread();
}

namespace {
// No time-out (-1) unless a discovery retry is due, then the milliseconds until it, rounded up.
int pollTimeout(bool retrying, std::chrono::steady_clock::time_point retryAt)
{
    if (!retrying)
        return -1;
    // Example: a retry due in 4.2 ms gives 5, so poll never wakes just before it is due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(retryAt - std::chrono::steady_clock::now());
    // A retry already overdue gives a negative count, clamped to 0, so poll returns at once.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}
}  // namespace

void ZentarOscServerThread::serve()
{
    using Clock = std::chrono::steady_clock;
    // The double period in seconds is converted to the steady clock's own tick type, so it can be
    // added to time points.
    const auto retryPeriod = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(ZentarOscServer::_discoveryRetrySeconds));
    OscServerUdpBase& control = _server.getUnicastReceiver();
    enum { Discovery, Control, Events, Count };
    pollfd descriptors[Count] = {};
    // poll() skips a negative descriptor: no discovery socket while the group is not joined.
    descriptors[Discovery].fd = _server.getScanServer() ? _server.getScanServer()->getSocket() : -1;
    descriptors[Control].fd = control.getSocket();
    descriptors[Events].fd = getEventDescriptor();
    for (pollfd& descriptor : descriptors)
        descriptor.events = POLLIN;
    // The first retry waits a full period, because the constructor has just tried.
    auto nextDiscoveryRetry = Clock::now() + retryPeriod;

    while (!isAborted()) {
        // A signal interrupting poll is not an error; the loop simply polls again.
        if (::poll(descriptors, Count, pollTimeout(descriptors[Discovery].fd < 0, nextDiscoveryRetry)) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll failed: ") + strerror(errno));
        }
        // A closed descriptor would make poll return at once forever, so it ends the thread
        // instead.
        for (const pollfd& descriptor : descriptors)
            if (descriptor.revents & POLLNVAL)
                throw std::runtime_error("poll on a closed descriptor");
        // Cleared before the queue is read, so that an event posted meanwhile wakes the next poll.
        if (descriptors[Events].revents)
            clearEventDescriptor();
        // Checked after the wake-up, so an abort posted while the thread slept ends the loop
        // before any datagram is served.
        if (isAborted())
            break;
        // A discovery descriptor is set only when getScanServer() was non-null, so the pointer is
        // valid here.
        if (descriptors[Discovery].revents)
            _server.getScanServer()->pollEthernet(_datagramsPerRound);
        if (descriptors[Control].revents)
            control.pollEthernet(_datagramsPerRound);
        // Queued events are handled every round, after the sockets.
        checkForEvents();
        if (descriptors[Discovery].fd < 0 && Clock::now() >= nextDiscoveryRetry) {
            // Scheduled before the attempt, so a failed retry waits a full period again.
            nextDiscoveryRetry = Clock::now() + retryPeriod;
            // Once joined, the slot is never cleared again, so no further retries or time-outs
            // follow.
            if (_server.retryDiscoveryServer())
                descriptors[Discovery].fd = _server.getScanServer()->getSocket();
        }
    }
}

// Only logs; the abort flag checked by the loop is handled by the base class.
void ZentarOscServerThread::abort()
{
    SystemLoggerSingleton::Instance().notice("%s\n", "virtual void ZentarOscServerThread::abort()");
}

void ZentarOscServerThread::processEvent(const Event*)
{
    // Only logs the event; nothing else is done with it.
    SystemLoggerSingleton::Instance().notice("%s\n", "virtual void ZentarOscServerThread::processEvent(const Event*)");
}
