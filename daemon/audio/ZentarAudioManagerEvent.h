#pragma once

#include "ports/AudioManager.h"

#include <string>

// An event of the unit's audio managers. The ids number on from the base's; the timer events of
// the family are TimerEvents that carry these ids too.
class ZentarAudioManagerEvent : public AudioManagerEvent {
public:
    enum ZentarAudioManagerEventId {
        ZentarAudioManagerAes50IoTimerEventId = 7,
        AesSignellingPacketReceivedEventId = 8,
        FpgaStatusPollTimerEventId = 9,
        ZentarAudioManagerPollResetButtonEventId = 10,
    };

    ZentarAudioManagerEvent(Thread* thread, ZentarAudioManagerEventId id, int instance, const std::string& name);
};
