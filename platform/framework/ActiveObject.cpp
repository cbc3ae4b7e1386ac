/*
 * Holds the non-template part of the state machine: the transition table keyed by (from state,
 * event id), its lookups, and the error and log reports that the templates in the header call
 * while following states.
 */
#include "framework/ActiveObject.h"

ActiveObject::ActiveObject(SystemLogInterface& log, const std::string& name, int instance)
    : _log(log), _name(name), _instance(instance), _mutex(name)
{
}

ActiveObject::~ActiveObject() = default;

void ActiveObject::addTransaction(Transition* transition)
{
    // Wrapping before the null check means ownership is taken on every path.
    std::unique_ptr<Transition> owned(transition);
    if (!owned)
        return;
    auto key = std::make_pair(owned->getFromState(), owned->getEventId());
    // A second transition for the same key destroys the one it replaces.
    _transitions[key] = std::move(owned);
}

bool ActiveObject::hasTransition(int state, const Event* event) const
{
    // A null event never has a transition.
    return event && _transitions.count(std::make_pair(state, event->getEventId())) != 0;
}

int ActiveObject::getNewState(int state, const Event* event) const
{
    if (!event)
        return state;
    auto it = _transitions.find(std::make_pair(state, event->getEventId()));
    return it == _transitions.end() ? state : it->second->getToState();
}

void ActiveObject::shouldNotHappen(const Event* event, const std::string& stateName)
{
    _log.error("%s event %d:%s:%d\"%s\" shouldNotHappen  in state %d \"%s\".\n", _name.c_str(), event->getType(),
               event->getObjectType().c_str(), event->getId(), event->getName().c_str(), _currentState,
               stateName.c_str());
}

void ActiveObject::unknownState(int next, const Event* event)
{
    std::ostringstream text;
    // A null event is the call from start, so the report names it "start".
    text << _name << "::processEvent State " << _currentState << " Event "
         << (event ? event->toString() : std::string("start")) << ". Unknown state " << next;
    _log.error("%s\n", text.str().c_str());
    // The report is logged before the throw, so it is seen even when the exception is caught.
    throw std::runtime_error(text.str());
}

void ActiveObject::logStateChange(const Event* event, const std::string& from, const std::string& to)
{
    // A timer drives the polls: its changes come several times a second and are chatter;
    // the others (start, a request) are the one-off events worth seeing at detail 0.
    const int detail = event && event->getType() == Event::TimerType ? 4 : 0;
    _log.debug(detail, "%s::processEvent %s state change %s->%s\n", _name.c_str(),
               event ? event->toString().c_str() : "start", from.c_str(), to.c_str());
}
