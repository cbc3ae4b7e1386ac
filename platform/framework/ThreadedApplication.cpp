/*
 * Runs the application's run() between starting a signal handler thread and stopping it together
 * with the timer thread. stopThreads is called on a normal return and on an exception, and the
 * destructor calls it again, so each stop can run twice.
 */
#include "framework/ThreadedApplication.h"

#include "framework/SignalHandlerThread.h"

#include <chrono>
#include <thread>

ThreadedApplication::ThreadedApplication(int argc, char** argv, const std::string& name)
    : Application(argc, argv, name)
{
}

ThreadedApplication::~ThreadedApplication() { stopThreads(); }

Thread* ThreadedApplication::getSignalHandlerThread() { return _signalHandler.get(); }

void ThreadedApplication::stopThreads()
{
    if (_signalHandler)
        _signalHandler->stopAndWait();
    getTimer().stopAndWait();
}

void ThreadedApplication::start(double, double startDelaySeconds)
{
    initialise();
    // Blocked before any thread exists, so that only the handler thread ever takes them.
    SignalHandlerThread::blockTerminationSignals();
    _signalHandler = std::make_unique<SignalHandlerThread>(getThreads(), *this);
    _signalHandler->start();
    if (startDelaySeconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(startDelaySeconds));
    try {
        run();
    } catch (...) {
        // The helper threads are stopped before the exception goes on, so none is left running
        // while the caller unwinds.
        stopThreads();
        throw;
    }
    stopThreads();
}
