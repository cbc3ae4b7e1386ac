#include "SignalHandlerThread.h"

#include "SystemLogInterface.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>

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

SignalHandlerThread::SignalHandlerThread(Threads& threads, SystemLogInterface& log, double pollSeconds)
    : Thread(threads, "SignalHandlerThread"), _log(log), _pollSeconds(pollSeconds > 0 ? pollSeconds : 1.0)
{
}

SignalHandlerThread::~SignalHandlerThread() { stopAndWait(); }

void SignalHandlerThread::blockTerminationSignals()
{
    sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void SignalHandlerThread::run()
{
    sigset_t signals = terminationSignals();
    timespec poll;
    poll.tv_sec = static_cast<time_t>(_pollSeconds);
    poll.tv_nsec = static_cast<long>((_pollSeconds - poll.tv_sec) * 1e9);
    while (!isAborted()) {
        int received = sigtimedwait(&signals, nullptr, &poll);
        if (received > 0) {
            _signal = received;
            _log.notice("SignalHandlerThread::run caught signal %d (%s)\n", received, strsignal(received));
            break;
        }
    }
    exitThread();
}
