/*
 * Holds one state-machine transition as three fixed values: the state it leaves, the id of the
 * event that triggers it, and the state it enters.
 */
#pragma once

#include "framework/Event.h"

// From a state, on an event, to a state.
class Transition {
public:
    Transition(int fromState, const Event::EventId& event, int toState)
        : _from(fromState), _event(event), _to(toState)
    {
    }
    virtual ~Transition() = default;

    int getFromState() const { return _from; }
    const Event::EventId& getEventId() const { return _event; }
    int getToState() const { return _to; }

private:
    int _from;
    Event::EventId _event;
    int _to;
};
