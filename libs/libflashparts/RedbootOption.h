#pragma once

#include <memory>
#include <string>
#include <vector>

// One option record of RedBoot's configuration data:
//   type, key length K (with the key's NUL), enable sense, enable key length E,
//   K bytes of key, E bytes of enable key, L bytes of value (L by type).
// Copies are cheap and share the value buffer.
class RedbootOption {
public:
    // Any type byte is a value of the enumeration: unknown types are read too (with no value).
    enum RedbootOptionTypes : unsigned char {
        Boolean = 1,
        Integer = 2,
        String = 3,
        Script = 4,
        Ipv4Address = 5,
        EthernetAddress = 6,
        NetworkPort = 7,
    };
    static constexpr unsigned _headerLength = 4;

    // Reads the record at the start of the bytes; the caller makes sure the whole record
    // (recordLength) lies inside its buffer.
    explicit RedbootOption(const unsigned char* record);
    virtual ~RedbootOption() = default;

    // The record length the header at record announces, without reading past the header.
    static unsigned recordLength(const unsigned char* record);

    unsigned configLength() const { return configLength(_type); }
    static unsigned configLength(RedbootOptionTypes type);
    unsigned redbootOptionLength() const { return _headerLength + _keyLength + _enableKeyLength + configLength(); }
    void clearValue();
    unsigned writeRedbootOptionToBuffer(unsigned char* destination) const;

    // The key without its last byte (its NUL): the name the option is known by.
    std::string getName() const;
    RedbootOptionTypes getType() const { return _type; }
    unsigned char* getValue() { return _value->data(); }
    const unsigned char* getValue() const { return _value->data(); }
    bool getEnableSense() const { return _enableSense != 0; }
    const std::string& getEnableKey() const { return _enableKey; }
    // A NUL-terminated enable key (empty text: none). Keys of more than 254 characters do not
    // fit the length byte: std::runtime_error, nothing changed.
    void setEnable(bool sense, const std::string& enableKey);

private:
    RedbootOptionTypes _type;
    unsigned char _keyLength;
    unsigned char _enableSense;
    unsigned char _enableKeyLength;
    std::string _key;
    std::string _enableKey;
    std::shared_ptr<std::vector<unsigned char>> _value;
};
