#pragma once

#include "daemon/audio/HuntingManagerEvent.h"

// The port the clocks follow lost its data or audio link.
class SynchronisationPortDownEvent : public HuntingManagerEvent {
public:
    explicit SynchronisationPortDownEvent(Thread* thread)
        : HuntingManagerEvent(thread, synchronisationPortDownId, "HuntingManager::SynchronisationPortDown")
    {
    }
};
