/*
 * Keeps a server's OSC methods as address-handler pairs in the order first added, and hands each
 * incoming message to the handlers its address reaches. Registration accepts only plain addresses,
 * so patterns appear only on the incoming side. Dispatch compares a plain incoming address by
 * string equality. It compares a pattern part by part through liblo's matcher.
 */
#include "osc/OscServerMethodCollection.h"

#include "framework/SystemLoggerSingleton.h"
#include "osc/WOscMessage.h"

#include <lo/lo.h>

#include <stdexcept>

namespace {
bool isPlainAddress(const std::string& address)
{
    // Rejects "/", "/a/" and text not starting with a slash, as well as any address holding one of
    // the listed characters.
    if (address.size() < 2 || address[0] != '/' || address.back() == '/')
        return false;
    return address.find_first_of(" #*,?[]{}") == std::string::npos;
}

bool isPattern(const std::string& address)
{
    return address.find_first_of("*?[]{}") != std::string::npos;
}

std::vector<std::string> parts(const std::string& address)
{
    std::vector<std::string> result;
    size_t start = 1;
    for (;;) {
        size_t end = address.find('/', start);
        // Splits after the leading slash: "/info/a" gives {"info", "a"}, and a trailing slash
        // yields a last empty part.
        result.push_back(address.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return result;
        start = end + 1;
    }
}

// OSC matches part by part: "/info/*" reaches "/info/a" but not "/info/a/b".
bool patternMatches(const std::string& pattern, const std::string& address)
{
    std::vector<std::string> patternParts = parts(pattern);
    std::vector<std::string> addressParts = parts(address);
    // Different part counts never match, which keeps a wildcard from spanning a slash.
    if (patternParts.size() != addressParts.size())
        return false;
    for (size_t i = 0; i < patternParts.size(); ++i)
        if (!lo_pattern_match(addressParts[i].c_str(), patternParts[i].c_str()))
            return false;
    return true;
}
}  // namespace

OscServerMethodCollection::OscServerMethodCollection(OscServerUdpBase& server) : _server(server) {}

void OscServerMethodCollection::addChildServerMethod(const std::string& address, Handler handler)
{
    if (!isPlainAddress(address))
        throw std::invalid_argument("OscServerMethodCollection::addChildServerMethod \"" + address +
                                    "\" is not an OSC method address");
    if (!handler)
        throw std::invalid_argument("OscServerMethodCollection::addChildServerMethod no handler for \"" + address +
                                    "\"");
    // The search is linear, and a replaced handler keeps its first position in dispatch order.
    for (auto& method : _methods) {
        if (method.first == address) {
            SystemLoggerSingleton::Instance().warning(
                "OscServerMethodCollection::addChildServerMethod \"%s\" added again; the new handler replaces the old\n",
                address.c_str());
            method.second = std::move(handler);
            return;
        }
    }
    _methods.emplace_back(address, std::move(handler));
}

bool OscServerMethodCollection::dispatch(const WOscMessage& message, const WOscTimeTag& timeTag,
                                         const OscNetAddress& returnAddress) const
{
    const std::string& address = message.GetOscAddress();
    bool pattern = isPattern(address);
    bool matched = false;
    for (const auto& method : _methods) {
        // Registered addresses hold no pattern characters, so only the incoming address is tested
        // for them.
        bool matches = pattern ? patternMatches(address, method.first) : method.first == address;
        if (!matches)
            continue;
        matched = true;
        // Every matching handler runs synchronously on the caller's thread before the next is
        // tried.
        method.second(message, timeTag, returnAddress);
    }
    return matched;
}
