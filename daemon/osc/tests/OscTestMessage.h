/*
 * Encodes a test request with liblo, apart from the daemon's own OSC code. Arguments are kept as
 * tagged values and are added in their given order only when datagram() is called. Each call
 * builds a fresh liblo message and frees it before returning.
 */
#pragma once

#include <lo/lo.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A request as a peer encodes it, with argument types the handlers do not count (floats) as
// well as those they read.
class OscTestMessage {
public:
    // Only the field matching type is read; the others stay zero or empty.
    struct Argument {
        char type;
        std::string text;
        int32_t integer;
        float real;
    };

    static Argument string(const std::string& text) { return Argument{'s', text, 0, 0}; }
    static Argument integer(int32_t value) { return Argument{'i', {}, value, 0}; }
    // True and false carry no payload on the wire, only the type tag, so no value field is set.
    static Argument boolean(bool value) { return Argument{value ? 'T' : 'F', {}, 0, 0}; }
    static Argument real(float value) { return Argument{'f', {}, 0, value}; }

    OscTestMessage(const std::string& address, const std::vector<Argument>& arguments)
        : _address(address), _arguments(arguments)
    {
    }

    std::vector<char> datagram() const
    {
        lo_message message = lo_message_new();
        for (const Argument& argument : _arguments)
            add(message, argument);
        // liblo gives the encoded size first; the buffer is sized to it, then filled.
        size_t length = lo_message_length(message, _address.c_str());
        std::vector<char> data(length);
        lo_message_serialise(message, _address.c_str(), data.data(), &length);
        // The datagram owns its bytes, so the liblo message can be freed before returning.
        lo_message_free(message);
        return data;
    }

private:
    static void add(lo_message message, const Argument& argument)
    {
        switch (argument.type) {
        case 's':
            lo_message_add_string(message, argument.text.c_str());
            return;
        case 'i':
            lo_message_add_int32(message, argument.integer);
            return;
        case 'T':
            lo_message_add_true(message);
            return;
        case 'F':
            lo_message_add_false(message);
            return;
        case 'f':
            lo_message_add_float(message, argument.real);
            return;
        }
        // Reached only for a type character that none of the factory functions above produces.
        throw std::invalid_argument("OscTestMessage: unknown argument type");
    }

    std::string _address;
    std::vector<Argument> _arguments;
};
