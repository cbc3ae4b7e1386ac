#pragma once

#include "daemon/audio/HuntingManagerEvent.h"

// The audio set-up changed: hunt over the configured group, or stop hunting.
class ConfigureHuntingEvent : public HuntingManagerEvent {
public:
    explicit ConfigureHuntingEvent(Thread* thread)
        : HuntingManagerEvent(thread, configureHuntingId, "HuntingManager::configureHunting")
    {
    }
};
