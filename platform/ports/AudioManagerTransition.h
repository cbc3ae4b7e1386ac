#pragma once

#include "framework/Event.h"
#include "framework/Transition.h"

// A transition of the audio manager's state machine: from a state, on an event, to a state.
class AudioManagerTransition : public Transition {
public:
    AudioManagerTransition(int fromState, const Event::EventId& event, int toState)
        : Transition(fromState, event, toState)
    {
    }
};
