#pragma once

#include "framework/Event.h"

class Timer;

// An event that a Timer posts after its first delay and then every period (seconds; a period
// of 0 posts it once).
class TimerEvent : public Event {
public:
    TimerEvent(Thread* thread, const std::string& objectType, int id, int instance, const std::string& name,
               double firstDelay, double period);
    // Stops the timer posting it.
    ~TimerEvent() override;

    double getFirstDelay() const { return _firstDelay; }
    double getPeriod() const { return _period; }

private:
    friend class Timer;
    double _firstDelay;
    double _period;
    std::atomic<Timer*> _timer{nullptr};  // set while scheduled
};
