#pragma once

#include <mutex>
#include <optional>

// A value read once (into a default one) and kept until it is forgotten; safe from any thread.
template <class Value>
class KeptValue {
public:
    // read(Value&) fills a default value when none is kept.
    template <class Read>
    Value get(Read read)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_value) {
            Value value;
            read(value);
            _value = value;
        }
        return *_value;
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _value.reset();
    }

private:
    std::mutex _mutex;
    std::optional<Value> _value;
};
