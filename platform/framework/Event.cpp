/*
 * Defines ordering for event ids so they can be map keys, hands posting and removal to the owning
 * thread when one is set, and formats events as "type:objectType:id name".
 */
#include "framework/Event.h"

#include "framework/Thread.h"

#include <sstream>
#include <tuple>

bool Event::EventId::operator<(const EventId& other) const
{
    // Compares type, then objectType, then id, which gives the strict ordering std::map needs.
    return std::tie(type, objectType, id) < std::tie(other.type, other.objectType, other.id);
}

Event::Event(Thread* thread, int type, const std::string& objectType, int id, int instance, const std::string& name)
    : _thread(thread), _type(type), _objectType(objectType), _id(id), _instance(instance), _name(name)
{
}

Event::~Event()
{
    // Calls removeEvent on the owning thread with this event as it is destroyed.
    if (_thread)
        _thread->removeEvent(this);
}

void Event::post(int instance)
{
    // The instance is changed before posting, so the thread sees the new value.
    _instance = instance;
    post();
}

void Event::post()
{
    // An event without a thread is never posted.
    if (_thread)
        _thread->postEvent(this);
}

std::string Event::toString() const
{
    std::ostringstream out;
    out << *this;
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Event& event)
{
    return out << event.getType() << ":" << event.getObjectType() << ":" << event.getId() << " " << event.getName();
}

std::ostream& operator<<(std::ostream& out, const Event::EventId& id)
{
    return out << id.type << ":" << id.objectType << ":" << id.id;
}
