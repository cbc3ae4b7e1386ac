/*
 * Serves three OSC requests about the CPU Ethernet port, registered in the constructor as handlers
 * bound to this object, so the object must outlive the method collection's use of them. The read
 * fetches the current record from the configuration manager, turns each field into a plain type
 * and replies to the request's own address under the reply prefix. Both writes answer nothing:
 * they check the request and either store a whole record through the configuration manager or log
 * and return with nothing changed. The full set builds its record from the request alone, while
 * the web set starts from the current record and changes only the address and the mask length.
 */
#include "daemon/osc/CpuInterfaceOscHandlers.h"

#include "daemon/core/ZentarConfigurationManager.h"
#include "daemon/osc/OscReply.h"
#include "framework/SystemLoggerSingleton.h"
#include "libnetif/EthernetInterfaceConfiguration.h"
#include "net/DottedAddress.h"
#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/WOscMessage.h"

#include <functional>

using namespace std::placeholders;

CpuInterfaceOscHandlers::CpuInterfaceOscHandlers(OscServerMethodCollection& methods,
                                                 ZentarConfigurationManager& configurationManager)
    : _configurationManager(configurationManager)
{
    methods.addChildServerMethod(ControlProtocol::ethernetInterface,
                                 std::bind(&CpuInterfaceOscHandlers::ethernetInterface, this, _1, _2, _3));
    methods.addChildServerMethod(ControlProtocol::ethernetInterfaceSet,
                                 std::bind(&CpuInterfaceOscHandlers::ethernetInterfaceSet, this, _1, _2, _3));
    methods.addChildServerMethod(
        ControlProtocol::webInterfaceSet,
        std::bind(&CpuInterfaceOscHandlers::ethernetInterfaceWebInterfaceSet, this, _1, _2, _3));
}

bool CpuInterfaceOscHandlers::parseDottedAddress(const std::string& text, in_addr& address)
{
    return DottedAddress::parse(text, address);
}

std::string CpuInterfaceOscHandlers::dottedAddress(const in_addr& address)
{
    return DottedAddress::format(address);
}

void CpuInterfaceOscHandlers::ethernetInterface(const WOscMessage& message, const WOscTimeTag&,
                                                const OscNetAddress& returnAddress)
{
    EthernetInterfaceConfiguration configuration;
    _configurationManager.getEthernetInterfaceConfiguration(configuration);
    ControlProtocol::EthernetInterface answer;
    answer.interfaceName = configuration.getInterfaceName();
    // Sent as the enum's integer value; the full set accepts back only the automatic and manual
    // values.
    answer.allocation = static_cast<int32_t>(configuration._ipAddressAllocation);
    answer.dhcpServer = configuration._dhcpServer;
    answer.ipAddress = dottedAddress(configuration._ipAddress);
    answer.maskLength = static_cast<int32_t>(configuration._networkMaskLength);
    // A request to address X is answered at replyPrefix followed by X.
    WOscMessage reply = answer.encode(ControlProtocol::replyPrefix + message.GetOscAddress());
    OscReply::send(reply, returnAddress);
}

void CpuInterfaceOscHandlers::ethernetInterfaceSet(const WOscMessage& message, const WOscTimeTag&,
                                                   const OscNetAddress&)
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    // An empty result means the arguments did not decode with the expected count and types.
    const std::optional<ControlProtocol::EthernetInterface> settings = ControlProtocol::EthernetInterface::decode(message);
    if (!settings) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet expecting 2 strings, 2 integers and 1 boolean in "
                  "message\n");
        return;
    }

    // A fresh record filled only from the request, not merged with the current configuration as
    // the web set does.
    EthernetInterfaceConfiguration requested;
    // Cutting a long name would name another interface; the record refuses it instead.
    const std::string& name = settings->interfaceName;
    if (!requested.setInterfaceName(name)) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet interface name of %zu bytes is longer than %zu "
                  "bytes\n",
                  name.size(), EthernetInterfaceConfiguration::_interfaceNameSize);
        return;
    }

    using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;
    // Matching the raw integer against the two known values means no other number, such as 7, is
    // ever cast to the enum.
    switch (settings->allocation) {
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

    requested._dhcpServer = settings->dhcpServer;

    // A failure here returns before the store, so a partly written address is never kept.
    if (!parseDottedAddress(settings->ipAddress, requested._ipAddress)) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet Invalid IP string\n");
        return;
    }

    // A request carries no mask length to fall back on, so an invalid one refuses it whole.
    const int32_t maskLength = settings->maskLength;
    // The unsigned cast turns negatives into huge values, so one test covers both ends: -1 becomes
    // 4294967295 and is refused, while 0 to 32 pass.
    if (static_cast<uint32_t>(maskLength) > _maximumMaskLength) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet NetMask size invalid \n");
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet mask length %d refused, nothing changed\n",
                  maskLength);
        return;
    }
    requested._networkMaskLength = static_cast<uint32_t>(maskLength);

    // Reached only when every field passed its check.
    _configurationManager.setEthernetInterfaceConfiguration(requested);
}

void CpuInterfaceOscHandlers::ethernetInterfaceWebInterfaceSet(const WOscMessage& message, const WOscTimeTag&,
                                                               const OscNetAddress&)
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    const std::optional<ControlProtocol::WebInterface> settings = ControlProtocol::WebInterface::decode(message);
    if (!settings) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceInformationWebinterfaceSet expecting 1 string, and 1 "
                  "integer in message\n");
        return;
    }

    // Starting from the current record keeps the name, allocation and DHCP server setting as they
    // are.
    EthernetInterfaceConfiguration configuration;
    _configurationManager.getEthernetInterfaceConfiguration(configuration);

    if (!parseDottedAddress(settings->ipAddress, configuration._ipAddress)) {
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceInformationWebinterfaceSet Invalid IP string\n");
        return;
    }

    const int32_t maskLength = settings->maskLength;
    // Unlike the full set, a bad mask length only skips that field: a request with 33 still stores
    // the new address with the old mask length.
    if (static_cast<uint32_t>(maskLength) <= _maximumMaskLength)
        configuration._networkMaskLength = static_cast<uint32_t>(maskLength);
    else
        log.error("CpuInterfaceOscHandlers::ethernetInterfaceSet NetMask size invalid \n");

    _configurationManager.setEthernetInterfaceConfiguration(configuration);
}
