/*
 * Builds the timer event that asks the audio manager thread to poll the reset button, first after
 * _firstDelaySeconds and then every _periodSeconds.
 */
#include "daemon/audio/ZentarAudioManagerPollResetButtonEvent.h"

#include "daemon/audio/ZentarAudioManagerEvent.h"

ZentarAudioManagerPollResetButtonEvent::ZentarAudioManagerPollResetButtonEvent(Thread* audioManagerThread)
    : TimerEvent(audioManagerThread, AudioManagerEvent::objectType,
                 ZentarAudioManagerEvent::ZentarAudioManagerPollResetButtonEventId, 0,
                 "ZentarAudioManagerEvent::ZentarAudioManagerPollResetButtonEvent", _firstDelaySeconds, _periodSeconds)
{
}
