#pragma once

#include "framework/Thread.h"

#include <atomic>
#include <csignal>

class SystemLogInterface;

// Waits for SIGINT, SIGTERM or SIGHUP and ends when one arrives (or when aborted). The signals
// must be blocked in every thread (blockTerminationSignals before any thread starts).
class SignalHandlerThread : public Thread {
public:
    SignalHandlerThread(Threads& threads, SystemLogInterface& log);
    ~SignalHandlerThread() override;

    static void blockTerminationSignals();
    // The signal that ended the thread, 0 if none.
    int getSignal() const { return _signal; }

protected:
    void run() override;

private:
    SystemLogInterface& _log;
    std::atomic<int> _signal{0};
};
