/*
 * Sets up the audio manager's FPGA status poll as a timer event, first due after 1 second and then
 * every 0.1 seconds.
 */
#include "daemon/audio/FpgaStatusPollTimerEvent.h"

#include "daemon/audio/ZentarAudioManagerEvent.h"

FpgaStatusPollTimerEvent::FpgaStatusPollTimerEvent(Thread* audioManagerThread)
    : TimerEvent(audioManagerThread, AudioManagerEvent::objectType,
                 ZentarAudioManagerEvent::FpgaStatusPollTimerEventId, 0, "AudioManager::FpgaStatusPollTimerEvent",
                 _firstDelaySeconds, _periodSeconds)
{
}
