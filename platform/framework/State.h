#pragma once

#include "framework/Event.h"

#include <set>
#include <string>

// A state of an active object: an id, a name and the events it drops silently.
class State {
public:
    State(int id, const std::string& name) : _id(id), _name(name) {}
    virtual ~State() = default;

    int getId() const { return _id; }
    const std::string& getName() const { return _name; }

    void addIgnoreEvent(const Event::EventId& event) { _ignored.insert(event); }
    bool ignores(const Event::EventId& event) const { return _ignored.count(event) != 0; }

private:
    int _id;
    std::string _name;
    std::set<Event::EventId> _ignored;
};

// A state whose action is a member function of the active object T, taking the event (null
// when the object starts) and returning the id of the next state.
template <class T, class StateId>
class ActionState : public State {
public:
    using Action = StateId (T::*)(const Event*);

    ActionState(StateId id, const std::string& name, Action action)
        : State(static_cast<int>(id), name), _action(action)
    {
    }

    StateId doAction(T& object, const Event* event) const { return (object.*_action)(event); }

private:
    Action _action;
};
