#pragma once

#include <atomic>
#include <ostream>
#include <string>

class Thread;

// Something that happened, posted to the queue of the thread that handles it. Recurring events
// are members posted again and again; one-off events carrying data are allocated, marked dynamic
// and deleted by the receiving thread after dispatch.
class Event {
public:
    // Event types the framework knows; families of the system number theirs from UserType on.
    enum Type { GenericType = 0, ThreadType = 1, TimerType = 2, UserType = 3 };

    struct EventId {
        int type;
        std::string objectType;
        int id;

        bool operator==(const EventId& other) const
        {
            return type == other.type && id == other.id && objectType == other.objectType;
        }
        bool operator!=(const EventId& other) const { return !(*this == other); }
        bool operator<(const EventId& other) const;
    };

    Event(Thread* thread, int type, const std::string& objectType, int id, int instance, const std::string& name);
    // Takes the event out of its thread's queue if it is still waiting there.
    virtual ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Posts the event to its thread, carrying the instance given.
    void post(int instance);
    void post();

    void setIsDynamic(bool dynamic = true) { _dynamic = dynamic; }
    bool isDynamic() const { return _dynamic; }

    Thread* getThread() const { return _thread; }
    void setThread(Thread* thread) { _thread = thread; }
    int getType() const { return _type; }
    const std::string& getObjectType() const { return _objectType; }
    int getId() const { return _id; }
    int getInstance() const { return _instance; }
    const std::string& getName() const { return _name; }
    EventId getEventId() const { return EventId{_type, _objectType, _id}; }
    // "type:objectType:id name"
    std::string toString() const;

private:
    Thread* _thread;
    int _type;
    std::string _objectType;
    int _id;
    std::atomic<int> _instance;
    std::string _name;
    bool _dynamic = false;
};

std::ostream& operator<<(std::ostream& out, const Event& event);
std::ostream& operator<<(std::ostream& out, const Event::EventId& id);
