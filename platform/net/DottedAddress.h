#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

// IPv4 addresses as dotted text ("192.168.0.1"), both ways, for every program and layer.
class DottedAddress {
public:
    static std::string format(const in_addr& address);
    static std::string format(uint32_t hostOrder);
    // Four decimal parts only: inet_aton's short forms ("192.168.1") and host names are refused,
    // so nothing is ever looked up. Leaves address alone and answers false for other text.
    static bool parse(const std::string& text, in_addr& address);
    static bool isValid(const std::string& text);
};
