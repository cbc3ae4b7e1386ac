#include "FpgaStatusPollTimerEvent.h"

#include "ZentarAudioManagerEvent.h"

FpgaStatusPollTimerEvent::FpgaStatusPollTimerEvent(Thread* audioManagerThread)
    : TimerEvent(audioManagerThread, AudioManagerEvent::objectType,
                 ZentarAudioManagerEvent::FpgaStatusPollTimerEventId, 0, "AudioManager::FpgaStatusPollTimerEvent",
                 _firstDelaySeconds, _periodSeconds)
{
}
