#pragma once

#include "framework/Event.h"

#include <string>

// An event of the hunting manager, handled on its own thread.
class HuntingManagerEvent : public Event {
public:
    enum HuntingManagerEventId {
        huntingManagerThreadHasStartedId = 1,
        configureHuntingId = 2,
        synchronisationPortDownId = 3,
        checkForPortSynchronisationId = 5,
    };
    static constexpr const char* objectType = "HuntingManager";

    HuntingManagerEvent(Thread* thread, HuntingManagerEventId id, const std::string& name)
        : Event(thread, Event::UserType, objectType, id, 0, name)
    {
    }
};
