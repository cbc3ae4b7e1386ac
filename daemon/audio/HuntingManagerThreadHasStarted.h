#pragma once

#include "daemon/audio/HuntingManagerEvent.h"

// The hunting manager's thread is running: the manager may be configured.
class HuntingManagerThreadHasStarted : public HuntingManagerEvent {
public:
    explicit HuntingManagerThreadHasStarted(Thread* thread)
        : HuntingManagerEvent(thread, huntingManagerThreadHasStartedId,
                              "HuntingManager::huntingManagerThreadHasStarted")
    {
    }
};
