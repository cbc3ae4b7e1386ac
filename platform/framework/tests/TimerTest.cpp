/*
 * Checks Timer, which posts each TimerEvent to its thread after the event's first delay and then
 * once every period, where a zero period means it is posted once. CountingThread records per-id
 * counts and arrival order under a mutex and signals a condition variable, so tests block in
 * waitFor until enough events arrive instead of sleeping. Timer is given the Threads registry, and
 * abortAll stops it together with the other threads.
 */
#include "framework/Thread.h"
#include "framework/Threads.h"
#include "framework/Timer.h"
#include "framework/TimerEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Counts the timer events it receives, per id, and lets a test wait for a count.
class CountingThread : public Thread {
public:
    explicit CountingThread(Threads& threads) : Thread(threads, "counter") {}
    ~CountingThread() override { stopAndWait(); }

    void waitFor(int id, int count)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // The predicate is checked under the lock, so a notify between the check and the wait
        // cannot be missed; reading _counts[id] adds a zero entry for a new id.
        _changed.wait(lock, [&] { return _counts[id] >= count; });
    }
    int count(int id)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _counts[id];
    }
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _order;
    }

protected:
    void run() override { processEvents(); }
    void processEvent(const Event* event) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_counts[event->getId()];
        _order.push_back(event->getId());
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<int, int> _counts;
    std::vector<int> _order;
};

TEST(Timer, PostsAfterTheFirstDelayThenEveryPeriod)
{
    Threads threads;
    CountingThread thread(threads);
    Timer timer(threads);
    thread.start();
    // The last two arguments are the first delay and the period in seconds: periodic repeats every
    // millisecond, once fires a single time, and later's hour-long first delay never comes during
    // the test.
    TimerEvent periodic(&thread, "Test", 9, 0, "periodic", 0.0, 0.001);
    TimerEvent once(&thread, "Test", 1, 0, "once", 0.0, 0.0);
    TimerEvent later(&thread, "Test", 2, 0, "later", 3600.0, 1.0);

    timer.addEvent(&once);
    timer.addEvent(&later);
    timer.addEvent(&periodic);
    thread.waitFor(9, 20);
    // After removal, periodic is no longer scheduled; once, with no period, leaves the schedule
    // after its single post.
    timer.removeEvent(&periodic);
    thread.waitFor(1, 1);

    EXPECT_FALSE(timer.isScheduled(&periodic));
    EXPECT_FALSE(timer.isScheduled(&once));
    EXPECT_TRUE(timer.isScheduled(&later));
    EXPECT_EQ(1, thread.count(1));
    EXPECT_EQ(0, thread.count(2));
    EXPECT_EQ(Event::TimerType, periodic.getType());
}

TEST(Timer, AnEarlierFirstDelayIsPostedFirst)
{
    Threads threads;
    CountingThread thread(threads);
    Timer timer(threads);
    thread.start();
    // A margin that a slow machine (or an emulated ARM) does not eat between the two additions.
    TimerEvent second(&thread, "Test", 2, 0, "second", 0.5, 0.0);
    TimerEvent first(&thread, "Test", 1, 0, "first", 0.0, 0.0);
    // second is added first, yet first, due at once, must arrive first: posting follows due time,
    // not the order of addition.
    timer.addEvent(&second);
    timer.addEvent(&first);
    thread.waitFor(2, 1);
    EXPECT_EQ((std::vector<int>{1, 2}), thread.order());
}

TEST(Timer, ADestroyedEventStopsBeingPosted)
{
    Threads threads;
    CountingThread thread(threads);
    Timer timer(threads);
    thread.start();
    {
        // Destroying it while scheduled takes it off both the timer and the thread's queue, as the
        // zero queue count shows.
        TimerEvent shortLived(&thread, "Test", 4, 0, "short", 0.0, 0.0005);
        timer.addEvent(&shortLived);
        thread.waitFor(4, 5);
    }
    EXPECT_EQ(0u, thread.queuedEvents());
    // Whatever was handled before, nothing arrives for the dead event any more.
    TimerEvent marker(&thread, "Test", 5, 0, "marker", 0.01, 0.0);
    timer.addEvent(&marker);
    thread.waitFor(5, 1);
    int seen = thread.count(4);
    TimerEvent marker2(&thread, "Test", 6, 0, "marker2", 0.01, 0.0);
    timer.addEvent(&marker2);
    thread.waitFor(6, 1);
    EXPECT_EQ(seen, thread.count(4));
}

TEST(Timer, StopsWithTheApplicationThreads)
{
    Threads threads;
    CountingThread thread(threads);
    Timer timer(threads);
    TimerEvent event(&thread, "Test", 1, 0, "event", 0.0, 0.001);
    // Added before the thread starts; the posts are served once it runs.
    timer.addEvent(&event);
    thread.start();
    thread.waitFor(1, 3);
    // abortAll also ends the timer, which is registered with the same Threads, so timedWaitAll
    // returns 0 and the timer reports finished.
    threads.abortAll();
    EXPECT_EQ(0, threads.timedWaitAll(30));
    EXPECT_TRUE(timer.hasFinished());
}

}  // namespace
