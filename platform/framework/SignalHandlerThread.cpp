/*
 * Runs a thread that takes SIGINT, SIGTERM and SIGHUP through a signalfd instead of a handler,
 * records the first one caught and ends; blockTerminationSignals blocks those signals so they wait
 * for the signalfd rather than being handled.
 */
#include "framework/SignalHandlerThread.h"

#include "framework/FileDescriptor.h"
#include "framework/SystemLogInterface.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
sigset_t terminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

}  // namespace

SignalHandlerThread::SignalHandlerThread(Threads& threads, SystemLogInterface& log)
    : Thread(threads, "SignalHandlerThread"), _log(log)
{
}

SignalHandlerThread::~SignalHandlerThread() { stopAndWait(); }

void SignalHandlerThread::blockTerminationSignals()
{
    sigset_t signals = terminationSignals();
    // pthread_sigmask affects only the calling thread; threads created afterwards inherit its
    // mask, which is why this must run before any other thread starts.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writes to a closed pipe or socket then fail with EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
}

// Sleeps until a signal comes or the thread is aborted (its event descriptor), never waking
// on a timer.
void SignalHandlerThread::run()
{
    sigset_t signals = terminationSignals();
    const FileDescriptor signalDescriptor(signalfd(-1, &signals, SFD_CLOEXEC));
    if (signalDescriptor.get() < 0) {
        _log.error("SignalHandlerThread::run signalfd failed: %s\n", strerror(errno));
        // Exits at once so waiters see the thread finished; getSignal stays 0.
        exitThread();
        return;
    }
    pollfd descriptors[2] = {{signalDescriptor.get(), POLLIN, 0}, {getEventDescriptor(), POLLIN, 0}};
    while (!isAborted()) {
        if (poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            _log.error("SignalHandlerThread::run poll failed: %s\n", strerror(errno));
            break;
        }
        // Woken only through the event descriptor: the loop test then sees the abort.
        if (!(descriptors[0].revents & POLLIN))
            continue;
        signalfd_siginfo received{};
        if (read(signalDescriptor.get(), &received, sizeof received) != static_cast<ssize_t>(sizeof received))
            continue;
        const int number = static_cast<int>(received.ssi_signo);
        // Stored before logging and breaking, so anyone who sees the thread finished can read the
        // number.
        _signal = number;
        _log.notice("SignalHandlerThread::run caught signal %d (%s)\n", number, strsignal(number));
        break;
    }
    exitThread();
}
