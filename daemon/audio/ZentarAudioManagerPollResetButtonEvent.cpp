#include "ZentarAudioManagerPollResetButtonEvent.h"

#include "ZentarAudioManagerEvent.h"

ZentarAudioManagerPollResetButtonEvent::ZentarAudioManagerPollResetButtonEvent(Thread* audioManagerThread)
    : TimerEvent(audioManagerThread, AudioManagerEvent::objectType,
                 ZentarAudioManagerEvent::ZentarAudioManagerPollResetButtonEventId, 0,
                 "ZentarAudioManagerEvent::ZentarAudioManagerPollResetButtonEvent", _firstDelaySeconds, _periodSeconds)
{
}
