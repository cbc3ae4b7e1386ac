/*
 * A timer event for the audio manager's thread, with the base audio manager's object type and id
 * 7. It fires first after 1 second and then every 0.05 seconds.
 */
#include "daemon/audio/ZentarAudioManagerAes50IoTimerEvent.h"

#include "daemon/audio/ZentarAudioManagerEvent.h"

ZentarAudioManagerAes50IoTimerEvent::ZentarAudioManagerAes50IoTimerEvent(Thread* audioManagerThread)
    : TimerEvent(audioManagerThread, AudioManagerEvent::objectType,
                 ZentarAudioManagerEvent::ZentarAudioManagerAes50IoTimerEventId, 0,
                 "ZentarAudioManagerEvent::AudioManagerAes50IoTimer", _firstDelaySeconds, _periodSeconds)
{
}
