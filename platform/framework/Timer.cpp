/*
 * Runs one thread that keeps timer events in a multimap ordered by due time on the steady clock
 * and posts the earliest one when it falls due. addEvent and removeEvent change the schedule under
 * _mutex and wake the loop through _changed. While an event is scheduled, its _timer field points
 * back here so that its destructor can unschedule it. The loop sleeps on _changed until either the
 * earliest due time or a change arrives.
 */
#include "framework/Timer.h"

#include "framework/TimerEvent.h"

namespace {
std::chrono::steady_clock::duration seconds(double value)
{
    // Converts seconds given as a double to the clock's own tick duration, so 0.25 becomes a
    // quarter second of steady_clock ticks.
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}
}  // namespace

Timer::Timer(Threads& threads) : Thread(threads, "Timer") {}

Timer::~Timer()
{
    stopAndWait();
    // The back pointers are reset only after the thread has stopped, so no event can be posted
    // while this runs.
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& entry : _schedule)
        entry.second->_timer = nullptr;
    _schedule.clear();
}

void Timer::unschedule(TimerEvent* event)
{
    // Callers hold _mutex. Every entry for the event is erased, so it cannot remain in the
    // schedule twice.
    for (auto it = _schedule.begin(); it != _schedule.end();) {
        if (it->second == event)
            it = _schedule.erase(it);
        else
            ++it;
    }
    event->_timer = nullptr;
}

void Timer::addEvent(TimerEvent* event)
{
    if (!event)
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        unschedule(event);
        // The due time counts from now, so re-adding a scheduled event drops its old slot and
        // restarts its first delay.
        _schedule.emplace(Clock::now() + seconds(event->getFirstDelay()), event);
        event->_timer = this;
        _changed.notify_all();
    }
    // Called after the lock is released.
    start();
}

void Timer::removeEvent(TimerEvent* event)
{
    std::lock_guard<std::mutex> lock(_mutex);
    unschedule(event);
}

bool Timer::isScheduled(const TimerEvent* event) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& entry : _schedule)
        if (entry.second == event)
            return true;
    return false;
}

void Timer::abort()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _changed.notify_all();
}

void Timer::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (!isAborted()) {
        if (_schedule.empty()) {
            // A spurious wake-up does no harm, because the loop checks the abort flag and the
            // schedule again.
            _changed.wait(lock);
            continue;
        }
        auto due = _schedule.begin()->first;
        if (Clock::now() < due) {
            _changed.wait_until(lock, due);
            continue;
        }
        TimerEvent* event = _schedule.begin()->second;
        _schedule.erase(_schedule.begin());
        // Posting under our lock keeps removeEvent and the event's destructor from racing it.
        event->post();
        if (event->getPeriod() > 0) {
            auto period = seconds(event->getPeriod());
            // The next time counts from the due time, not from the moment of posting, so periods
            // do not drift. For example, due 10.0 with period 1 and posted at 10.02 gives 11.0. If
            // the process was suspended until 13.5, next (11.0) is already past, so it becomes
            // 14.5 and the missed periods are skipped.
            auto next = due + period;
            auto now = Clock::now();
            if (next <= now)
                next = now + period;
            _schedule.emplace(next, event);
        } else {
            // A one-shot event is no longer scheduled, so its destructor will not call
            // removeEvent.
            event->_timer = nullptr;
        }
    }
}
