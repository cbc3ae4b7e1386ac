#include "CpuInterfaceOscHandlers.h"

#include "EthernetInterfaceConfiguration.h"
#include "OscReply.h"
#include "OscServerMethodCollection.h"
#include "SystemLoggerSingleton.h"
#include "WOscMessage.h"
#include "ZentarConfigurationManager.h"

#include <arpa/inet.h>

#include <functional>

using namespace std::placeholders;

CpuInterfaceOscHandlers::CpuInterfaceOscHandlers(OscServerMethodCollection& methods,
                                                 ZentarConfigurationManager& configurationManager)
    : _configurationManager(configurationManager)
{
    methods.addChildServerMethod("/info/ethernetInterface",
                                 std::bind(&CpuInterfaceOscHandlers::ethernetInterface, this, _1, _2, _3));
    methods.addChildServerMethod("/info/ethernetInterface/set",
                                 std::bind(&CpuInterfaceOscHandlers::ethernetInterfaceSet, this, _1, _2, _3));
    methods.addChildServerMethod(
        "/info/ethernetInterface/webinterface/set",
        std::bind(&CpuInterfaceOscHandlers::ethernetInterfaceWebInterfaceSet, this, _1, _2, _3));
}

bool CpuInterfaceOscHandlers::parseDottedAddress(const std::string& text, in_addr& address)
{
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string CpuInterfaceOscHandlers::dottedAddress(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

void CpuInterfaceOscHandlers::ethernetInterface(const WOscMessage& message, const WOscTimeTag&,
                                                const OscNetAddress& returnAddress)
{
    EthernetInterfaceConfiguration configuration;
    _configurationManager.getEthernetInterfaceConfiguration(configuration);
    WOscMessage reply("/reply" + message.GetOscAddress());
    reply.Add(configuration.getInterfaceName());
    reply.Add(static_cast<int32_t>(configuration._ipAddressAllocation));
    reply.Add(configuration._dhcpServer);
    reply.Add(dottedAddress(configuration._ipAddress));
    reply.Add(static_cast<int32_t>(configuration._networkMaskLength));
    OscReply::send(reply, returnAddress);
}

void CpuInterfaceOscHandlers::ethernetInterfaceSet(const WOscMessage& message, const WOscTimeTag&,
                                                   const OscNetAddress&)
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    if (message.GetNumStrings() != 2 || message.GetNumInts() != 2 || message.GetNumBools() != 1) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet expecting 2 strings, 2 integers and 1 boolean in "
                  "message\n");
        return;
    }

    EthernetInterfaceConfiguration requested;
    // Cutting a long name would name another interface; the record refuses it instead.
    const std::string name = message.GetString(0).ToString();
    if (!requested.setInterfaceName(name)) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet interface name of %zu bytes is longer than %zu "
                  "bytes\n",
                  name.size(), EthernetInterfaceConfiguration::_interfaceNameSize);
        return;
    }

    using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;
    switch (message.GetInt(0)) {
    case static_cast<int32_t>(Allocation::automatic):
        requested._ipAddressAllocation = Allocation::automatic;
        break;
    case static_cast<int32_t>(Allocation::manual):
        requested._ipAddressAllocation = Allocation::manual;
        break;
    default:
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet IpAddressAllocation invalid\n");
        return;
    }

    requested._dhcpServer = message.GetBool(0);

    if (!parseDottedAddress(message.GetString(1).ToString(), requested._ipAddress)) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet Invalid IP string\n");
        return;
    }

    // A request carries no mask length to fall back on, so an invalid one refuses it whole.
    const int32_t maskLength = message.GetInt(1);
    if (static_cast<uint32_t>(maskLength) > _maximumMaskLength) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet NetMask size invalid \n");
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet mask length %d refused, nothing changed\n",
                  maskLength);
        return;
    }
    requested._networkMaskLength = static_cast<uint32_t>(maskLength);

    _configurationManager.setEthernetInterfaceConfiguration(requested);
}

void CpuInterfaceOscHandlers::ethernetInterfaceWebInterfaceSet(const WOscMessage& message, const WOscTimeTag&,
                                                               const OscNetAddress&)
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    if (message.GetNumStrings() != 1 || message.GetNumInts() != 1) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceInformationWebinterfaceSet expecting 1 string, and 1 "
                  "integer in message\n");
        return;
    }

    EthernetInterfaceConfiguration configuration;
    _configurationManager.getEthernetInterfaceConfiguration(configuration);

    if (!parseDottedAddress(message.GetString(0).ToString(), configuration._ipAddress)) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceInformationWebinterfaceSet Invalid IP string\n");
        return;
    }

    const int32_t maskLength = message.GetInt(0);
    if (static_cast<uint32_t>(maskLength) <= _maximumMaskLength)
        configuration._networkMaskLength = static_cast<uint32_t>(maskLength);
    else
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet NetMask size invalid \n");

    _configurationManager.setEthernetInterfaceConfiguration(configuration);
}
