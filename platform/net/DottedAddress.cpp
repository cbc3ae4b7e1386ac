/*
 * Converts IPv4 addresses between in_addr or host-order integers and dotted text, using inet_ntop
 * and inet_pton.
 */
#include "net/DottedAddress.h"

#include <arpa/inet.h>

std::string DottedAddress::format(const in_addr& address)
{
    // Zero-filled, so a failing inet_ntop yields an empty string.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string DottedAddress::format(uint32_t hostOrder)
{
    in_addr address{};
    address.s_addr = htonl(hostOrder);
    return format(address);
}

bool DottedAddress::parse(const std::string& text, in_addr& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    // Written only after a successful parse, so failure leaves the caller's value untouched.
    address = parsed;
    return true;
}

bool DottedAddress::isValid(const std::string& text)
{
    in_addr ignored{};
    return parse(text, ignored);
}
