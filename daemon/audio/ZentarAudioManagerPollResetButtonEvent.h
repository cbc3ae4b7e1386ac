#pragma once

#include "framework/TimerEvent.h"

// Asks an audio manager of the unit to poll the front-panel reset button.
class ZentarAudioManagerPollResetButtonEvent : public TimerEvent {
public:
    static constexpr double _firstDelaySeconds = 1.0;
    static constexpr double _periodSeconds = 0.5;

    explicit ZentarAudioManagerPollResetButtonEvent(Thread* audioManagerThread);
};
