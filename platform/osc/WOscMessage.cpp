/*
 * Wraps a liblo message together with per-type copies of its string, int32 and boolean arguments,
 * filled either by Add or by readArguments after decoding. The encoded bytes are built lazily by
 * encode and cached in _buffer until the next Add clears _encoded. Copies clone the liblo message,
 * so each object owns its own.
 */
#include "osc/WOscMessage.h"

#include <lo/lo.h>

#include <cstring>
#include <stdexcept>

namespace {
std::string indexError(const char* method, int index, int count)
{
    // For example: "WOscMessage::GetInt index 2 outside the 2 arguments of that type".
    return std::string("WOscMessage::") + method + " index " + std::to_string(index) + " outside the " +
           std::to_string(count) + " arguments of that type";
}
}  // namespace

WOscMessage::WOscMessage(const std::string& address) : _address(address), _message(lo_message_new())
{
    if (!_message)
        throw std::bad_alloc();
    // The address is checked after allocation; if it throws, the already-built _message member
    // frees the liblo message.
    if (_address.empty() || _address[0] != '/')
        throw std::invalid_argument("WOscMessage::WOscMessage address \"" + address + "\" does not begin with '/'");
}

WOscMessage::WOscMessage(const char* buffer, int length)
{
    if (!buffer || length <= 0)
        throw std::runtime_error("WOscMessage::WOscMessage empty buffer");
    // liblo reads words in place; a private copy is aligned and may be changed.
    std::vector<char> copy(buffer, buffer + length);
    const char* path = lo_get_path(copy.data(), length);
    if (!path)
        throw std::runtime_error("WOscMessage::WOscMessage no valid OSC address");
    // A bundle's "#bundle" path is rejected here because this constructor accepts only single
    // messages.
    if (path[0] != '/')
        throw std::runtime_error(std::string("WOscMessage::WOscMessage \"") + path + "\" is not a message address");
    int result = 0;
    // result receives liblo's error code, which is reported when decoding fails.
    _message.reset(lo_message_deserialise(copy.data(), copy.size(), &result));
    if (!_message)
        throw std::runtime_error("WOscMessage::WOscMessage not a valid OSC message (liblo error " +
                                 std::to_string(result) + ")");
    // path points into the local copy, so it must be copied into _address before the copy is
    // destroyed.
    _address = path;
    readArguments();
}

WOscMessage::WOscMessage(const std::string& address, lo_message message)
    : _address(address), _message(lo_message_clone(message))
{
    if (!_message)
        throw std::bad_alloc();
    readArguments();
}

// Cloning instead of sharing means freeing one object never frees the other's liblo message.
WOscMessage::WOscMessage(const WOscMessage& other)
    : _address(other._address),
      _message(lo_message_clone(other._message.get())),
      _strings(other._strings),
      _ints(other._ints),
      _bools(other._bools),
      _buffer(other._buffer),
      _encoded(other._encoded)
{
    if (!_message)
        throw std::bad_alloc();
}

WOscMessage& WOscMessage::operator=(const WOscMessage& other)
{
    if (this == &other)
        return *this;
    // Copy-and-swap: if cloning throws, *this is unchanged, and its old state is freed along with
    // the copy.
    WOscMessage copy(other);
    std::swap(_address, copy._address);
    std::swap(_message, copy._message);
    std::swap(_strings, copy._strings);
    std::swap(_ints, copy._ints);
    std::swap(_bools, copy._bools);
    std::swap(_buffer, copy._buffer);
    std::swap(_encoded, copy._encoded);
    return *this;
}

WOscMessage::~WOscMessage() = default;

void WOscMessage::MessageDeleter::operator()(void* message) const
{
    lo_message_free(message);
}

void WOscMessage::Add(const char* string)
{
    // A null pointer becomes an empty string argument through WOscString.
    Add(WOscString(string));
}

void WOscMessage::Add(const std::string& string)
{
    Add(WOscString(string));
}

void WOscMessage::Add(const WOscString& string)
{
    // A vector grows only after liblo accepts the argument, keeping both in step. Clearing
    // _encoded makes the next GetBuffer encode again.
    check(lo_message_add_string(_message.get(), string.GetBuffer()), "Add");
    _strings.push_back(string);
    _encoded = false;
}

void WOscMessage::Add(int32_t value)
{
    check(lo_message_add_int32(_message.get(), value), "Add");
    _ints.push_back(value);
    _encoded = false;
}

void WOscMessage::Add(bool value)
{
    check(value ? lo_message_add_true(_message.get()) : lo_message_add_false(_message.get()), "Add");
    _bools.push_back(value);
    _encoded = false;
}

WOscString WOscMessage::GetString(int index) const
{
    // Indices count within one type: for the types "sis", GetString(1) is the third argument.
    if (index < 0 || index >= GetNumStrings())
        throw std::out_of_range(indexError("GetString", index, GetNumStrings()));
    return _strings[index];
}

int32_t WOscMessage::GetInt(int index) const
{
    if (index < 0 || index >= GetNumInts())
        throw std::out_of_range(indexError("GetInt", index, GetNumInts()));
    return _ints[index];
}

bool WOscMessage::GetBool(int index) const
{
    if (index < 0 || index >= GetNumBools())
        throw std::out_of_range(indexError("GetBool", index, GetNumBools()));
    return _bools[index];
}

std::string WOscMessage::GetTypeTags() const
{
    const char* types = lo_message_get_types(_message.get());
    return types ? types : "";
}

void WOscMessage::readArguments()
{
    std::string types = GetTypeTags();
    lo_arg** argv = lo_message_get_argv(_message.get());
    // argv has one entry per type tag, so unreadable types are skipped without shifting the
    // others.
    for (size_t i = 0; i < types.size(); ++i) {
        // Arguments sit on 4-byte boundaries, looser than lo_arg's own alignment: read bytes.
        const char* argument = reinterpret_cast<const char*>(argv[i]);
        switch (types[i]) {
        case LO_STRING:
            _strings.emplace_back(argument);
            break;
        case LO_INT32: {
            int32_t value;
            memcpy(&value, argument, sizeof(value));
            _ints.push_back(value);
            break;
        }
        case LO_TRUE:
            _bools.push_back(true);
            break;
        case LO_FALSE:
            _bools.push_back(false);
            break;
        default:
            break;
        }
    }
}

const char* WOscMessage::GetBuffer() const
{
    encode();
    // The pointer is valid only until a later Add followed by a new encode, which may reallocate
    // _buffer.
    return _buffer.data();
}

int WOscMessage::GetBufferLen() const
{
    encode();
    return static_cast<int>(_buffer.size());
}

void WOscMessage::encode() const
{
    if (_encoded)
        return;
    size_t length = lo_message_length(_message.get(), _address.c_str());
    _buffer.resize(length);
    size_t written = length;
    // The serialiser must write exactly the length liblo predicted; anything else leaves the
    // buffer unusable and throws.
    if (!lo_message_serialise(_message.get(), _address.c_str(), _buffer.data(), &written) || written != length)
        throw std::runtime_error("WOscMessage::encode liblo cannot encode \"" + _address + "\"");
    _encoded = true;
}

void WOscMessage::check(int libloResult, const char* method) const
{
    // liblo reports success as 0, so any other value throws with the method's name.
    if (libloResult != 0)
        throw std::runtime_error(std::string("WOscMessage::") + method + " liblo cannot add an argument to \"" +
                                 _address + "\"");
}
