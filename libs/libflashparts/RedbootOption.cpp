/*
 * Decodes one option record from the configuration data into its header bytes, key, enable key and
 * value, and encodes it back in the same layout. Lengths come from the header bytes and the type.
 * recordLength reads only the four header bytes, so callers can check bounds before the
 * constructor copies the whole record. The value lives in a buffer that copies share, and
 * setEnable changes the enable sense and enable key.
 */
#include "libflashparts/RedbootOption.h"

#include "framework/SystemLoggerSingleton.h"

#include <cstring>
#include <stdexcept>

// Members are initialized in declaration order, so the three length bytes are set before the
// strings and the value buffer use them. This includes the redbootOptionLength call that marks the
// end of the value.
RedbootOption::RedbootOption(const unsigned char* record)
    : _type(static_cast<RedbootOptionTypes>(record[0])),
      _keyLength(record[1]),
      _enableSense(record[2]),
      _enableKeyLength(record[3]),
      _key(reinterpret_cast<const char*>(record + _headerLength), _keyLength),
      _enableKey(reinterpret_cast<const char*>(record + _headerLength + _keyLength), _enableKeyLength),
      _value(std::make_shared<std::vector<unsigned char>>(record + _headerLength + _keyLength + _enableKeyLength,
                                                          record + redbootOptionLength()))
{
    SystemLoggerSingleton::Instance().debug(
        3, "TYPE : %d \nKeyLength : %d \nenableSense : %d\nenableKeyLength : %d\nkey : %s\nenableKey : %s\n", _type,
        _keyLength, _enableSense, _enableKeyLength, _key.c_str(), _enableKey.c_str());
}

unsigned RedbootOption::recordLength(const unsigned char* record)
{
    // A Script option (type 4) with a key length of 10 and no enable key announces 4 + 10 + 0 +
    // 512 = 526 bytes.
    return _headerLength + record[1] + record[3] + configLength(static_cast<RedbootOptionTypes>(record[0]));
}

unsigned RedbootOption::configLength(RedbootOptionTypes type)
{
    switch (type) {
    case Boolean:
    case Integer:
    case Ipv4Address:
        return 4;
    case String:
    case NetworkPort:
        return 32;
    case Script:
        return 512;
    case EthernetAddress:
        return 8;
    }
    // Type bytes outside 1 to 7 give a value length of zero.
    return 0;
}

void RedbootOption::clearValue() { std::fill(_value->begin(), _value->end(), 0); }

unsigned RedbootOption::writeRedbootOptionToBuffer(unsigned char* destination) const
{
    destination[0] = static_cast<unsigned char>(_type);
    destination[1] = _keyLength;
    destination[2] = _enableSense;
    destination[3] = _enableKeyLength;
    unsigned char* at = destination + _headerLength;
    // The key is copied as stored, with its NUL. The destination must have room for
    // redbootOptionLength bytes.
    std::memcpy(at, _key.data(), _keyLength);
    at += _keyLength;
    std::memcpy(at, _enableKey.data(), _enableKeyLength);
    at += _enableKeyLength;
    if (!_value->empty())  // options of unknown types have no value
        std::memcpy(at, _value->data(), _value->size());
    return redbootOptionLength();
}

std::string RedbootOption::getName() const
{
    // Keys carry their NUL in their length.
    return _key.empty() ? std::string() : _key.substr(0, _key.size() - 1);
}

void RedbootOption::setEnable(bool sense, const std::string& enableKey)
{
    // The check comes before any change, so a refusal leaves the option as it was. An embedded NUL
    // is refused as well, because the stored key ends at its NUL.
    if (enableKey.size() > 254 || enableKey.find('\0') != std::string::npos)
        throw std::runtime_error("RedbootOption::setEnable the enable key of \"" + getName() + "\" has " +
                                 std::to_string(enableKey.size()) + " characters; at most 254 fit");
    _enableSense = sense ? 1 : 0;
    // An empty text means no enable key: the length is 0 and no NUL byte is stored.
    if (enableKey.empty()) {
        _enableKey.clear();
        _enableKeyLength = 0;
        return;
    }
    _enableKey = enableKey;
    _enableKey.push_back('\0');
    // "net" is stored as 4 bytes, "net\0", with length 4. A 254-character key gives 255, the most
    // the byte holds.
    _enableKeyLength = static_cast<unsigned char>(_enableKey.size());
}
