#pragma once

#include "framework/Event.h"

#include <string>

class Thread;

// An event of the audio manager family (event type 3, object type "AudioManager"), handled on
// the audio manager thread.
class AudioManagerEvent : public Event {
public:
    // Ids of the base; families built on it number theirs from 7 on.
    enum AudioManagerEventId { changeAudioConfigurationId = 1, pendingEventsMarkerId = 2 };
    static constexpr const char* objectType = "AudioManager";

    AudioManagerEvent(Thread* thread, int id, int instance, const std::string& name);
};
