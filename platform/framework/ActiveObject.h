#pragma once

#include "framework/Event.h"
#include "framework/Mutex.h"
#include "framework/State.h"
#include "framework/SystemLogInterface.h"
#include "framework/Transition.h"

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

// An object whose behaviour changes by state: a table of states (supplied by the subclass) and
// transitions (state, event) -> state. Taking a transition runs the action of the state it leads
// to, then the action of each state an action returns, until an action returns its own state.
class ActiveObject {
public:
    ActiveObject(SystemLogInterface& log, const std::string& name, int instance);
    virtual ~ActiveObject();
    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;

    // Takes ownership. A second transition for the same state and event replaces the first.
    void addTransaction(Transition* transition);
    // The state the transition for (state, event) leads to; the state itself when none exists.
    int getNewState(int state, const Event* event) const;
    bool hasTransition(int state, const Event* event) const;

    int getCurrentState() const { return _currentState; }
    const std::string& getName() const { return _name; }
    int getInstance() const { return _instance; }
    Mutex& getMutex() { return _mutex; }

    // Runs once: casts this object to T, runs the current state's action without an event and
    // follows the returned states until one returns its own id.
    template <class T, class StateId, class StateT, class Table>
    void start(const Table& table);

    // Handles one event under the object's mutex: an ignored event is dropped, an event without
    // a transition goes to shouldNotHappen, otherwise the states are followed as in start.
    template <class T, class StateT, class Table>
    void dispatch(const Table& table, const Event* event);

protected:
    // An event the current state neither handles nor ignores; reported, not fatal.
    virtual void shouldNotHappen(const Event* event, const std::string& stateName);
    void setCurrentState(int state) { _currentState = state; }
    SystemLogInterface& getLog() { return _log; }

    template <class StateT, class K>
    static const StateT* lookUp(const std::map<K, StateT*>& table, int id);
    template <class StateT, class K>
    static const StateT* lookUp(const std::map<K, std::unique_ptr<StateT>>& table, int id);
    template <class StateT>
    static const StateT* lookUp(const std::vector<StateT*>& table, int id);

private:
    template <class T, class StateT, class Table>
    void follow(T& object, const Table& table, int next, const Event* event);
    [[noreturn]] void unknownState(int next, const Event* event);
    void logStateChange(const Event* event, const std::string& from, const std::string& to);

    SystemLogInterface& _log;
    std::string _name;
    int _instance;
    Mutex _mutex;
    std::map<std::pair<int, Event::EventId>, std::unique_ptr<Transition>> _transitions;
    int _currentState = 0;
    bool _started = false;
};

template <class StateT, class K>
const StateT* ActiveObject::lookUp(const std::map<K, StateT*>& table, int id)
{
    auto it = table.find(static_cast<K>(id));
    return it == table.end() ? nullptr : it->second;
}

template <class StateT, class K>
const StateT* ActiveObject::lookUp(const std::map<K, std::unique_ptr<StateT>>& table, int id)
{
    auto it = table.find(static_cast<K>(id));
    return it == table.end() ? nullptr : it->second.get();
}

template <class StateT>
const StateT* ActiveObject::lookUp(const std::vector<StateT*>& table, int id)
{
    if (id < 0 || static_cast<size_t>(id) >= table.size())
        return nullptr;
    return table[id];
}

template <class T, class StateId, class StateT, class Table>
void ActiveObject::start(const Table& table)
{
    MutexLock lock(_mutex);
    if (_started)
        return;
    T* object = dynamic_cast<T*>(this);
    if (!object)
        throw std::runtime_error("ActiveObject::start Cannot cast this Active Object to " + _name);
    _started = true;
    const StateT* state = lookUp(table, _currentState);
    if (!state)
        unknownState(_currentState, nullptr);
    int next = static_cast<int>(static_cast<StateId>(state->doAction(*object, nullptr)));
    follow<T, StateT>(*object, table, next, nullptr);
}

template <class T, class StateT, class Table>
void ActiveObject::dispatch(const Table& table, const Event* event)
{
    MutexLock lock(_mutex);
    T* object = dynamic_cast<T*>(this);
    if (!object)
        throw std::runtime_error("ActiveObject::start Cannot cast this Active Object to " + _name);
    const StateT* state = lookUp(table, _currentState);
    if (state && state->ignores(event->getEventId()))
        return;
    if (!hasTransition(_currentState, event)) {
        shouldNotHappen(event, state ? state->getName() : std::string("?"));
        return;
    }
    follow<T, StateT>(*object, table, getNewState(_currentState, event), event);
}

template <class T, class StateT, class Table>
void ActiveObject::follow(T& object, const Table& table, int next, const Event* event)
{
    while (next != _currentState) {
        const StateT* from = lookUp(table, _currentState);
        const StateT* to = lookUp(table, next);
        if (!to)
            unknownState(next, event);
        logStateChange(event, from ? from->getName() : std::string("?"), to->getName());
        _currentState = next;
        next = static_cast<int>(to->doAction(object, event));
    }
}
