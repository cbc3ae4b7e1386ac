/*
 * Checks Thread's event queue and life cycle, Event's posting and identity, and the Threads
 * registry. A Thread subclass supplies run, here mostly processEvents, and processEvent. Posting
 * queues an event on its target thread, where processEvents on the started thread or
 * checkForEvents on the caller's thread serves it. The tests cover handling order and the deletion
 * of dynamic events after handling or when dropped. They also cover removing events destroyed
 * while queued, delete blocking while an event is handled, the event descriptor's readability, and
 * Threads' abortAll, timedWaitAll, size and stream output.
 */
#include "framework/Event.h"
#include "framework/Thread.h"
#include "framework/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Records the ids of the events it handles, in order.
class RecordingThread : public Thread {
public:
    RecordingThread(Threads& threads, const std::string& name) : Thread(threads, name) {}
    // Stopping in the destructor ends the thread before _handled and _mutex, which processEvent
    // uses, are destroyed.
    ~RecordingThread() override { stopAndWait(); }

    std::vector<int> handled() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _handled;
    }
    // Counts abort calls, which may come from another thread; the tests expect exactly one per
    // abortThread.
    std::atomic<int> aborts{0};

protected:
    void run() override { processEvents(); }
    void abort() override { ++aborts; }
    // This may run on the worker thread while the test reads handled from its own, hence the
    // shared mutex.
    void processEvent(const Event* event) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _handled.push_back(event->getId());
    }

private:
    mutable std::mutex _mutex;
    std::vector<int> _handled;
};

class CountedEvent : public Event {
public:
    // A shared counter counts destructions, so tests can see when the framework deletes dynamic
    // events.
    CountedEvent(Thread* thread, int id, std::atomic<int>& destroyed)
        : Event(thread, Event::UserType, "Test", id, 0, "CountedEvent"), _destroyed(destroyed)
    {
    }
    ~CountedEvent() override { ++_destroyed; }

private:
    std::atomic<int>& _destroyed;
};

TEST(Thread, HandlesPostedEventsInOrderAndDeletesDynamicOnes)
{
    Threads threads;
    RecordingThread thread(threads, "worker");
    std::atomic<int> destroyed{0};
    // recurring is a stack event and not dynamic, so it can be posted more than once and is
    // handled for each post.
    Event recurring(&thread, Event::UserType, "Test", 1, 0, "recurring");

    recurring.post();
    for (int id = 2; id <= 4; ++id) {
        auto* event = new CountedEvent(&thread, id, destroyed);
        event->setIsDynamic();
        event->post();
    }
    // post(7) sets the instance, as getInstance shows right after.
    recurring.post(7);
    EXPECT_EQ(7, recurring.getInstance());
    // The thread was never started, so checkForEvents serves the queue on the test's thread in
    // post order: 1, 2, 3, 4, 1. The three dynamic events are deleted after being handled.
    thread.checkForEvents();

    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 1}), thread.handled());
    EXPECT_EQ(3, destroyed);
    EXPECT_EQ(0u, thread.queuedEvents());
}

TEST(Thread, ProcessEventsServesOtherThreadsUntilAborted)
{
    Threads threads;
    RecordingThread thread(threads, "worker");
    Event event(&thread, Event::UserType, "Test", 5, 0, "five");
    thread.start();
    std::vector<std::thread> posters;
    // Four posters times 250 posts of the same event make 1000 queue entries, each handled
    // separately.
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            for (int n = 0; n < 250; ++n)
                event.post();
        });
    for (auto& poster : posters)
        poster.join();
    // Everything posted before the abort is served; the abort ends processEvents.
    while (thread.queuedEvents() > 0)
        std::this_thread::yield();
    // The loop above waits for the queue to empty first, since abortThread empties whatever is
    // still queued.
    thread.abortThread();
    thread.wait();
    EXPECT_TRUE(thread.hasFinished());
    EXPECT_EQ(1, thread.aborts);
    EXPECT_EQ(1000u, thread.handled().size());
}

TEST(Thread, CheckForEventsNeverBlocksAndLeavesLaterPostsForTheNextCall)
{
    Threads threads;
    RecordingThread thread(threads, "worker");
    thread.checkForEvents();  // empty queue: returns at once
    Event event(&thread, Event::UserType, "Test", 9, 0, "nine");
    event.post();
    event.post();
    thread.checkForEvents();
    EXPECT_EQ(2u, thread.handled().size());
}

TEST(Thread, AnEventDestroyedWhileQueuedIsNeverHandled)
{
    Threads threads;
    RecordingThread thread(threads, "worker");
    {
        // Destroying the event removes both of its queued posts, so nothing is left to handle.
        Event shortLived(&thread, Event::UserType, "Test", 3, 0, "short");
        shortLived.post();
        shortLived.post();
        EXPECT_EQ(2u, thread.queuedEvents());
    }
    EXPECT_EQ(0u, thread.queuedEvents());
    thread.checkForEvents();
    EXPECT_TRUE(thread.handled().empty());
}

TEST(Thread, AStoppedThreadQueuesNothingAndFreesDynamicEvents)
{
    Threads threads;
    RecordingThread thread(threads, "worker");
    std::atomic<int> destroyed{0};
    thread.start();
    thread.abortThread();
    thread.wait();

    // After the thread has finished, posts are dropped: stack events are not queued and each
    // dynamic event is deleted at once, giving 1000 destructions.
    Event tick(&thread, Event::TimerType, "Test", 2, 0, "tick");
    Event recurring(&thread, Event::UserType, "Test", 3, 0, "recurring");
    for (int i = 0; i < 1000; ++i) {
        tick.post();
        recurring.post();
        auto* oneOff = new CountedEvent(&thread, 4, destroyed);
        oneOff->setIsDynamic();
        oneOff->post();
    }
    EXPECT_EQ(0u, thread.queuedEvents());
    EXPECT_EQ(1000, destroyed);
    EXPECT_TRUE(thread.handled().empty());
}

TEST(Thread, DynamicEventsWaitingAtTheAbortAreFreed)
{
    Threads threads;
    RecordingThread thread(threads, "worker");
    std::atomic<int> destroyed{0};
    for (int id = 0; id < 5; ++id) {
        auto* event = new CountedEvent(&thread, id, destroyed);
        event->setIsDynamic();
        event->post();
    }
    EXPECT_EQ(5u, thread.queuedEvents());
    // Aborting a thread that never started still empties its queue and deletes the 5 dynamic
    // events.
    thread.abortThread();
    EXPECT_EQ(0u, thread.queuedEvents());
    EXPECT_EQ(5, destroyed);
}

TEST(Thread, AThreadThatNeverRanFreesItsDynamicEventsWhenDestroyed)
{
    Threads threads;
    std::atomic<int> destroyed{0};
    {
        RecordingThread thread(threads, "never started");
        auto* event = new CountedEvent(&thread, 1, destroyed);
        event->setIsDynamic();
        event->post();
    }
    EXPECT_EQ(1, destroyed);
}

// Holds each event it handles until released, then reads it again.
class SlowThread : public Thread {
public:
    SlowThread(Threads& threads, std::shared_future<void> release) : Thread(threads, "slow"), _release(release) {}
    ~SlowThread() override { stopAndWait(); }

    std::promise<void> entered;
    std::string seen;

protected:
    void run() override { processEvents(); }
    // entered tells the test that handling began, and reading the name after the release shows the
    // event was still alive. A second event would call set_value again and throw, so each test
    // posts one.
    void processEvent(const Event* event) override
    {
        entered.set_value();
        _release.wait();
        seen = event->getName();
    }

private:
    std::shared_future<void> _release;
};

TEST(Thread, DestroyingAnEventWaitsUntilItsHandlingEnds)
{
    Threads threads;
    std::promise<void> release;
    SlowThread thread(threads, release.get_future().share());
    // On the heap but not dynamic, so the test owns it and deletes it itself.
    auto* event = new Event(&thread, Event::UserType, "Test", 1, 0, "still here");
    thread.start();
    event->post();
    thread.entered.get_future().wait();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete event;
        destroyed = true;
    });
    // The destroyer gets 20 milliseconds to run, and delete must still be blocked because handling
    // has not ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed);
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ("still here", thread.seen);
}

TEST(Thread, EventDescriptorIsReadableWhileEventsWaitOrAfterAbort)
{
    Threads threads;
    RecordingThread thread(threads, "worker");
    // A timeout of 0 makes each poll a readiness check that never blocks.
    pollfd descriptor{thread.getEventDescriptor(), POLLIN, 0};
    ASSERT_GE(descriptor.fd, 0);
    EXPECT_EQ(0, poll(&descriptor, 1, 0));

    Event event(&thread, Event::UserType, "Test", 1, 0, "one");
    event.post();
    EXPECT_EQ(1, poll(&descriptor, 1, 0));
    // Cleared before serving, so once the queue is empty the descriptor is no longer readable.
    thread.clearEventDescriptor();
    thread.checkForEvents();
    EXPECT_EQ(0, poll(&descriptor, 1, 0));

    thread.abortThread();
    // After abortThread the descriptor stays readable, so a poll on it returns at once.
    EXPECT_EQ(1, poll(&descriptor, 1, 0));
}

// A thread that ignores aborts until released, like a thread stuck in a long action.
class StuckThread : public Thread {
public:
    StuckThread(Threads& threads, std::shared_future<void> release)
        : Thread(threads, "stuck"), _release(std::move(release))
    {
    }
    ~StuckThread() override { stopAndWait(); }

protected:
    // Ignores aborts entirely and returns only when released.
    void run() override { _release.wait(); }

private:
    std::shared_future<void> _release;
};

TEST(Threads, TimedWaitAllReportsAThreadThatDoesNotEnd)
{
    Threads threads;
    std::promise<void> release;
    RecordingThread worker(threads, "worker");
    StuckThread stuck(threads, release.get_future().share());
    RecordingThread neverStarted(threads, "idle");
    worker.start();
    stuck.start();

    threads.abortAll();
    // 0.05 seconds is not enough because stuck is still running, while worker ended on the abort.
    EXPECT_NE(0, threads.timedWaitAll(0.05));
    EXPECT_TRUE(worker.hasFinished());

    release.set_value();
    // The never-started thread does not hold up timedWaitAll once stuck is released.
    EXPECT_EQ(0, threads.timedWaitAll(30));
    // size counts every registered thread, started or not.
    EXPECT_EQ(3u, threads.size());
}

TEST(Threads, ListsEachThreadWithItsState)
{
    Threads threads;
    RecordingThread worker(threads, "worker");
    {
        // Constructing a Thread registers it with threads and destroying it removes it, as the
        // sizes 2 and then 1 show.
        RecordingThread gone(threads, "gone");
        EXPECT_EQ(2u, threads.size());
    }
    EXPECT_EQ(1u, threads.size());
    worker.start();
    worker.abortThread();
    worker.wait();
    std::ostringstream out;
    out << threads;
    EXPECT_EQ("worker [finished, aborted, 0 events queued]\n", out.str());
}

TEST(Event, TextFormAndIdentity)
{
    Event event(nullptr, Event::TimerType, "AudioManager", 9, 0, "AudioManager::FpgaStatusPollTimerEvent");
    // The text form is type number, object name and id, then the event's name.
    EXPECT_EQ("2:AudioManager:9 AudioManager::FpgaStatusPollTimerEvent", event.toString());
    Event::EventId same{Event::TimerType, "AudioManager", 9};
    Event::EventId otherObject{Event::TimerType, "HuntingManager", 9};
    EXPECT_EQ(same, event.getEventId());
    EXPECT_NE(otherObject, event.getEventId());
    // EventIds built from different object names are unequal and ordered one way or the other.
    EXPECT_TRUE(otherObject < same || same < otherObject);
    event.post();  // no thread: nothing happens
}

}  // namespace
