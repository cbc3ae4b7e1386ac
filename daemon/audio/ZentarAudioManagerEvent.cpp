/*
 * Passes the id, the instance and the name straight to the base audio manager event.
 */
#include "daemon/audio/ZentarAudioManagerEvent.h"

ZentarAudioManagerEvent::ZentarAudioManagerEvent(Thread* thread, ZentarAudioManagerEventId id, int instance,
                                                 const std::string& name)
    : AudioManagerEvent(thread, id, instance, name)
{
}
