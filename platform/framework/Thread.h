#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class Event;
class Threads;

// A named thread with its own event queue. Subclasses give run(), and may override abort()
// (called by abortThread after the abort flag is set) and processEvent().
// A subclass whose run() uses its own members must call stopAndWait() in its destructor.
class Thread {
public:
    Thread(Threads& threads, const std::string& name);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void start();
    // Joins the thread; returns at once when it was never started.
    void wait();
    // Waits at most the given seconds for run() to end; false on time-out.
    bool timedWait(double seconds);
    // Sets the abort flag, drops the waiting events (deleting the dynamic ones), wakes the queue
    // and calls abort().
    void abortThread();
    void stopAndWait();

    // Queues an event for this thread; callable from any thread. An event posted to a thread that
    // was aborted or has ended is dropped (deleted when dynamic).
    void postEvent(Event* event);
    // Dispatches every waiting event without blocking.
    void checkForEvents();
    // Blocks, dispatching events, until the thread is aborted.
    void processEvents();
    // Waits until an event is queued, the thread is aborted or the time runs out.
    void waitForEvents(double seconds);
    // Readable (eventfd) whenever events wait or the thread is aborted, so that a thread can
    // wait on sockets and its queue at once. Read it with clearEventDescriptor().
    int getEventDescriptor() const { return _eventDescriptor; }
    void clearEventDescriptor();
    // Drops a queued event and waits until the thread has finished handling it (an event being
    // destroyed calls it).
    void removeEvent(Event* event);
    // Marks the end of run(); the start wrapper calls it if run() does not.
    void exitThread();

    const std::string& getName() const { return _name; }
    bool isAborted() const { return _aborted; }
    bool isRunning() const { return _running; }
    bool hasFinished() const { return _finished; }
    bool wasStarted() const { return _started; }
    // The POSIX id of the running thread, 0 before start.
    unsigned long getThreadId() const { return _threadId; }
    size_t queuedEvents() const;

protected:
    virtual void run() = 0;
    virtual void abort() {}
    virtual void processEvent(const Event* event);

private:
    void body();
    bool dispatchOne();
    void signalDescriptor();
    static void freeDynamic(std::deque<Event*>& events);

    Threads& _threads;
    std::string _name;
    std::thread _thread;
    std::mutex _joinMutex;
    std::atomic<bool> _started{false};
    std::atomic<bool> _running{false};
    std::atomic<bool> _finished{false};
    std::atomic<bool> _aborted{false};
    std::atomic<unsigned long> _threadId{0};

    mutable std::mutex _queueMutex;
    std::condition_variable _queueChanged;
    std::condition_variable _finishedChanged;
    std::deque<Event*> _queue;
    // The event being handled and the thread handling it, guarded by _queueMutex.
    Event* _dispatching = nullptr;
    std::thread::id _dispatchingThread;
    int _eventDescriptor = -1;
};
