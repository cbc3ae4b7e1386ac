#pragma once

#include "framework/Application.h"

#include <memory>

class SignalHandlerThread;

// An application whose run() is accompanied by a signal handler thread, which ends on SIGINT,
// SIGTERM or SIGHUP, and by the timer thread.
class ThreadedApplication : public Application {
public:
    ThreadedApplication(int argc, char** argv, const std::string& name);
    ~ThreadedApplication() override;

    // Initialises, starts the signal handler thread and runs run(); run()'s exceptions pass
    // through. The first argument is not used any more (the signal handler thread sleeps until
    // a signal or its abort); startDelaySeconds: a pause before run(), to let the threads settle.
    void start(double, double startDelaySeconds);

    Thread* getSignalHandlerThread() override;

private:
    void stopThreads();

    std::unique_ptr<SignalHandlerThread> _signalHandler;
};
