/*
 * Holds a timer event's first delay and period, and on destruction takes the event out of any
 * Timer still scheduling it.
 */
#include "framework/TimerEvent.h"

#include "framework/Timer.h"

TimerEvent::TimerEvent(Thread* thread, const std::string& objectType, int id, int instance, const std::string& name,
                       double firstDelay, double period)
    : Event(thread, TimerType, objectType, id, instance, name), _firstDelay(firstDelay), _period(period)
{
}

TimerEvent::~TimerEvent()
{
    // The atomic back pointer is read once; null means the event is not scheduled.
    if (Timer* timer = _timer)
        timer->removeEvent(this);
}
