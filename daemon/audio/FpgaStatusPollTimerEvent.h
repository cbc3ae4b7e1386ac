#pragma once

#include "framework/TimerEvent.h"

// Asks the FPGA-controlled audio manager to read the FPGA's status and show it.
class FpgaStatusPollTimerEvent : public TimerEvent {
public:
    static constexpr double _firstDelaySeconds = 1.0;
    static constexpr double _periodSeconds = 0.1;

    explicit FpgaStatusPollTimerEvent(Thread* audioManagerThread);
};
