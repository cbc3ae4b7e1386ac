#pragma once

#include "osc/WOscString.h"

#include <lo/lo_types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An OSC message, encoded and decoded by liblo. Arguments are read per type: GetString(1) is
// the second string argument, whatever arguments of other types lie between. Strings (s),
// int32s (i) and booleans (T, F) are readable; arguments of other types travel with the
// message but are not counted.
class WOscMessage {
public:
    // Throws std::invalid_argument when the address does not begin with '/'.
    explicit WOscMessage(const std::string& address);
    // Decodes a received datagram; throws std::runtime_error when it is not one valid message.
    WOscMessage(const char* buffer, int length);
    // A copy of a message that liblo has decoded.
    WOscMessage(const std::string& address, lo_message message);
    WOscMessage(const WOscMessage& other);
    WOscMessage& operator=(const WOscMessage& other);
    ~WOscMessage();

    void Add(const char* string);
    void Add(const std::string& string);
    void Add(const WOscString& string);
    void Add(int32_t value);
    void Add(bool value);

    int GetNumStrings() const { return static_cast<int>(_strings.size()); }
    int GetNumInts() const { return static_cast<int>(_ints.size()); }
    int GetNumBools() const { return static_cast<int>(_bools.size()); }
    // Throw std::out_of_range for an index outside the arguments of that type.
    WOscString GetString(int index) const;
    int32_t GetInt(int index) const;
    bool GetBool(int index) const;

    const std::string& GetOscAddress() const { return _address; }
    // Every argument's type tag in order, without the leading comma ("sTi").
    std::string GetTypeTags() const;
    // The encoded message, encoded when first asked for after a change.
    const char* GetBuffer() const;
    int GetBufferLen() const;

private:
    void readArguments();
    // Not at each change: a reply gets several arguments, a received message is rarely sent on.
    void encode() const;
    void check(int libloResult, const char* method) const;

    struct MessageDeleter {
        void operator()(void* message) const;
    };

    std::string _address;
    std::unique_ptr<void, MessageDeleter> _message;
    std::vector<WOscString> _strings;
    std::vector<int32_t> _ints;
    std::vector<bool> _bools;
    mutable std::vector<char> _buffer;
    mutable bool _encoded = false;
};
