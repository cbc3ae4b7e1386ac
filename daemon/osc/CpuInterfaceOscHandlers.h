#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

class OscNetAddress;
class OscServerMethodCollection;
class WOscMessage;
class WOscTimeTag;
class ZentarConfigurationManager;

// Reads and changes the addressing of the unit's CPU Ethernet port (ControlProtocol's
// ethernetInterface, ethernetInterfaceSet and webInterfaceSet).
class CpuInterfaceOscHandlers {
public:
    static constexpr uint32_t _maximumMaskLength = 32;

    CpuInterfaceOscHandlers(OscServerMethodCollection& methods, ZentarConfigurationManager& configurationManager);
    CpuInterfaceOscHandlers(const CpuInterfaceOscHandlers&) = delete;
    CpuInterfaceOscHandlers& operator=(const CpuInterfaceOscHandlers&) = delete;

    void ethernetInterface(const WOscMessage& message, const WOscTimeTag& timeTag, const OscNetAddress& returnAddress);
    void ethernetInterfaceSet(const WOscMessage& message, const WOscTimeTag& timeTag,
                              const OscNetAddress& returnAddress);
    void ethernetInterfaceWebInterfaceSet(const WOscMessage& message, const WOscTimeTag& timeTag,
                                          const OscNetAddress& returnAddress);

private:
    // Four decimal parts only: inet_aton's short forms ("192.168.1") and host names are refused.
    static bool parseDottedAddress(const std::string& text, in_addr& address);
    static std::string dottedAddress(const in_addr& address);

    ZentarConfigurationManager& _configurationManager;
};
