/*
 * Builds audio manager events as user-type events of the AudioManager object type.
 */
#include "ports/AudioManagerEvent.h"

AudioManagerEvent::AudioManagerEvent(Thread* thread, int id, int instance, const std::string& name)
    : Event(thread, Event::UserType, objectType, id, instance, name)
{
}
