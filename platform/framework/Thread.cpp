/*
 * Runs an object on its own std::thread and feeds it events through a queue of Event pointers
 * guarded by _queueMutex. Posting appends, wakes _queueChanged and bumps an eventfd counter, so a
 * thread can wait on the condition or poll the descriptor; dispatchOne takes one event at a time,
 * hands it to processEvent and deletes it afterwards when dynamic. start launches body, which runs
 * run and ends with exitThread; stopAndWait aborts and joins. Once aborted or finished, the queue
 * is emptied and nothing more is accepted.
 */
#include "framework/Thread.h"

#include "framework/Event.h"
#include "framework/SystemLoggerSingleton.h"
#include "framework/Threads.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

Thread::Thread(Threads& threads, const std::string& name) : _threads(threads), _name(name)
{
    // Nonblocking so clearEventDescriptor never blocks on a zero counter; a failed eventfd leaves
    // a negative value that the descriptor helpers skip.
    _eventDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    _threads.add(this);
}

Thread::~Thread()
{
    // Stopping first means body no longer touches the queue when it is emptied below.
    stopAndWait();
    // A thread that never ran still owns the dynamic events posted to it.
    std::deque<Event*> left;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        left.swap(_queue);
    }
    freeDynamic(left);
    _threads.remove(this);
    if (_eventDescriptor >= 0)
        ::close(_eventDescriptor);
}

void Thread::start()
{
    std::lock_guard<std::mutex> lock(_joinMutex);
    if (_started)
        return;
    _started = true;
    _running = true;
    // start and wait share _joinMutex, so a join never races the assignment of _thread.
    _thread = std::thread(&Thread::body, this);
}

void Thread::body()
{
    _threadId = static_cast<unsigned long>(pthread_self());
    try {
        run();
    } catch (const std::exception& error) {
        SystemLoggerSingleton::Instance().error("Thread(%s)::run caught %s\n", _name.c_str(), error.what());
    }
    // Also runs when run already called exitThread; the _finished test makes the second call do
    // nothing.
    exitThread();
}

void Thread::exitThread()
{
    std::deque<Event*> left;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        if (_finished)
            return;
        _running = false;
        _finished = true;
        left.swap(_queue);
        _finishedChanged.notify_all();
    }
    freeDynamic(left);
}

void Thread::freeDynamic(std::deque<Event*>& events)
{
    // Outside the queue lock: an event's destructor takes it.
    for (Event* event : events)
        if (event->isDynamic())
            delete event;
    events.clear();
}

void Thread::wait()
{
    std::lock_guard<std::mutex> lock(_joinMutex);
    // A thread cannot join itself, as when it is destroyed or stopped from its own run.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
        _thread.join();
}

bool Thread::timedWait(double seconds)
{
    // A thread never started has nothing to wait for and counts as done.
    if (_started) {
        std::unique_lock<std::mutex> lock(_queueMutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        if (!_finishedChanged.wait_until(lock, deadline, [this] { return _finished.load(); }))
            return false;
    }
    wait();
    return true;
}

void Thread::abortThread()
{
    std::deque<Event*> left;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _aborted = true;
        // An aborted thread dispatches nothing more.
        left.swap(_queue);
        _queueChanged.notify_all();
    }
    freeDynamic(left);
    signalDescriptor();
    abort();
}

void Thread::stopAndWait()
{
    if (_started && !_finished)
        abortThread();
    wait();
}

void Thread::signalDescriptor()
{
    if (_eventDescriptor < 0)
        return;
    uint64_t one = 1;
    ssize_t ignored = ::write(_eventDescriptor, &one, sizeof(one));
    (void)ignored;
}

void Thread::clearEventDescriptor()
{
    if (_eventDescriptor < 0)
        return;
    uint64_t count;
    // Without EFD_SEMAPHORE one read returns the whole count and resets it to zero; on zero the
    // nonblocking read just fails.
    ssize_t ignored = ::read(_eventDescriptor, &count, sizeof(count));
    (void)ignored;
}

void Thread::postEvent(Event* event)
{
    if (!event)
        return;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        // Nobody will take it: a stopped thread's queue would only grow, tick after tick.
        if (!_aborted && !_finished) {
            _queue.push_back(event);
            _queueChanged.notify_all();
            // Marks the event as taken; a null pointer left here means the queue owns it.
            event = nullptr;
        }
    }
    if (event) {
        // A refused non-dynamic event stays with its owner; a dynamic one has no other owner and
        // is deleted.
        if (event->isDynamic())
            delete event;
        return;
    }
    signalDescriptor();
}

void Thread::removeEvent(Event* event)
{
    std::unique_lock<std::mutex> lock(_queueMutex);
    _queue.erase(std::remove(_queue.begin(), _queue.end(), event), _queue.end());
    // An event being handled must outlive its handling; the thread itself may drop it at once.
    if (_dispatching == event && _dispatchingThread != std::this_thread::get_id())
        _queueChanged.wait(lock, [&] { return _dispatching != event; });
}

size_t Thread::queuedEvents() const
{
    std::lock_guard<std::mutex> lock(_queueMutex);
    return _queue.size();
}

void Thread::processEvent(const Event* event)
{
    SystemLoggerSingleton::Instance().debug(1, "Thread(%s)::processEvent %s unhandled\n", _name.c_str(),
                                            event->toString().c_str());
}

bool Thread::dispatchOne()
{
    Event* event;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        if (_queue.empty())
            return false;
        event = _queue.front();
        _queue.pop_front();
        _dispatching = event;
        _dispatchingThread = std::this_thread::get_id();
    }
    processEvent(event);
    // Read before _dispatching is cleared: after that, removeEvent in another thread returns and
    // the owner may destroy the event.
    bool dynamic = event->isDynamic();
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _dispatching = nullptr;
        _queueChanged.notify_all();
    }
    // Deleted outside the lock, since the event's destructor takes it.
    if (dynamic)
        delete event;
    return true;
}

void Thread::checkForEvents()
{
    // Only what is waiting now: an event that posts itself again waits for the next call.
    size_t waiting = queuedEvents();
    // With three queued and the first posting itself again, three are dispatched and the repost
    // waits for the next call.
    while (waiting-- > 0 && !_aborted && dispatchOne()) {
    }
}

void Thread::waitForEvents(double seconds)
{
    std::unique_lock<std::mutex> lock(_queueMutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Only waits: returns at once when events are already queued, on abort or at the deadline, and
    // leaves dispatching to the caller.
    _queueChanged.wait_until(lock, deadline, [this] { return _aborted || !_queue.empty(); });
}

void Thread::processEvents()
{
    while (!_aborted) {
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            _queueChanged.wait(lock, [this] { return _aborted || !_queue.empty(); });
        }
        while (!_aborted && dispatchOne()) {
        }
    }
}
