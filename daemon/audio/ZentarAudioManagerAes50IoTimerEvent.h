#pragma once

#include "framework/TimerEvent.h"

// Asks the software-controlled audio manager to supervise its ports and the snake link.
class ZentarAudioManagerAes50IoTimerEvent : public TimerEvent {
public:
    static constexpr double _firstDelaySeconds = 1.0;
    static constexpr double _periodSeconds = 0.05;

    explicit ZentarAudioManagerAes50IoTimerEvent(Thread* audioManagerThread);
};
