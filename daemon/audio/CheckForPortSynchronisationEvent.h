#pragma once

#include "daemon/audio/HuntingManagerEvent.h"
#include "framework/TimerEvent.h"

// Every 30 seconds while hunting: has the sync port's audio come good?
class CheckForPortSynchronisationEvent : public TimerEvent {
public:
    static constexpr double _periodSeconds = 30.0;

    explicit CheckForPortSynchronisationEvent(Thread* thread)
        : TimerEvent(thread, HuntingManagerEvent::objectType, HuntingManagerEvent::checkForPortSynchronisationId, 0,
                     "HuntingManagerEvent::CheckForPortSynchronisation", _periodSeconds, _periodSeconds)
    {
    }
};
