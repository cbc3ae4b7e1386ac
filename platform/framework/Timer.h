#pragma once

#include "framework/Thread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

class TimerEvent;

// One thread that posts timer events to their threads on the steady clock. Periods are kept
// without drift; a timer that falls behind (a busy receiver does not slow it, but a suspended
// process does) skips the missed periods rather than posting a burst.
class Timer : public Thread {
public:
    explicit Timer(Threads& threads);
    ~Timer() override;

    // Schedules the event: first after its delay, then every period. Adding an event that is
    // already scheduled restarts it. Starts the timer thread on first use.
    void addEvent(TimerEvent* event);
    // Stops posting the event; harmless when it is not scheduled.
    void removeEvent(TimerEvent* event);
    bool isScheduled(const TimerEvent* event) const;

protected:
    void run() override;
    void abort() override;

private:
    using Clock = std::chrono::steady_clock;

    void unschedule(TimerEvent* event);

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::multimap<Clock::time_point, TimerEvent*> _schedule;
};
