/*
 * Reads and writes the "ip" and "audio" elements of the configuration tree held by Xml, using
 * libxml2 property calls wrapped by small helpers in the anonymous namespace. Each read or write
 * first finds its element with firstNode, which yields null when there is no "zentar" element, so
 * such a document is left alone and the record keeps its values. A read changes a record field
 * only when its attribute is present and parses. Writes mostly update attributes that already
 * exist, and problems go to the log instead of being thrown.
 */
#include "daemon/core/ZentarXmlConfiguration.h"

#include "framework/SystemLogInterface.h"
#include "framework/Xml.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
// Copies the libxml2 value into a std::string and frees the original, so the caller owns nothing;
// an absent attribute gives nullopt, which callers keep apart from an empty value.
std::optional<std::string> attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool hasAttribute(xmlNodePtr node, const char* name)
{
    return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

void setAttribute(xmlNodePtr node, const char* name, const std::string& value)
{
    xmlSetProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value.c_str()));
}

// Like sscanf's "%x" (base 16: an optional 0x) or "%u" (base 10): leading digits; false when
// there are none or the text holds a minus sign.
bool parseNumber(const std::string& text, int base, unsigned long& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    unsigned long parsed = std::strtoul(start, &end, base);
    // strtoul skips leading spaces and, in base 16, an optional 0x, so "0x1f" and "1f" both give
    // 31; "12ab" in base 10 gives 12 and is accepted; a minus sign anywhere, even after the
    // digits, fails the parse.
    if (end == start || text.find('-') != std::string::npos)
        return false;
    value = parsed;
    return true;
}

bool parseHex(const std::string& text, unsigned long& value) { return parseNumber(text, 16, value); }

bool parseDecimal(const std::string& text, unsigned long& value) { return parseNumber(text, 10, value); }

std::string format(const char* pattern, unsigned long value)
{
    // The patterns used here print an unsigned long in at most 20 characters, so 32 bytes always
    // hold the result.
    char text[32];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}
}  // namespace

ZentarXmlConfiguration::ZentarXmlConfiguration(Xml& xml, SystemLogInterface& log) : _xml(xml), _log(log) {}

// A well-formed document has one root element, so this count is 0 or 1.
int ZentarXmlConfiguration::countRoots() const { return _xml.find("/zentar").size(); }

bool ZentarXmlConfiguration::hasInterface(bool interfaceGiven) const
{
    xmlNodePtr ip = firstNode("//ip");
    if (!ip)
        return false;
    if (interfaceGiven)
        return true;
    std::optional<std::string> name = attribute(ip, "interface");
    // A present but empty interface attribute counts the same as a missing one.
    return name && !name->empty();
}

bool ZentarXmlConfiguration::readEnable(std::string& value) const
{
    // Unlike firstNode's "//zentar", this looks only at the document root, so a zentar element
    // nested deeper is not read here.
    XmlNodeSet roots = _xml.find("/zentar");
    if (roots.size() < 1)
        return false;
    std::optional<std::string> enable = attribute(roots[0], "enable");
    if (!enable)
        return false;
    value = *enable;
    return true;
}

xmlNodePtr ZentarXmlConfiguration::firstNode(const char* query) const
{
    // The guard accepts a zentar element at any depth, and the query then runs over the whole
    // document, so "//ip" matches the first ip element wherever it is.
    if (_xml.find("//zentar").size() == 0)
        return nullptr;
    XmlNodeSet nodes = _xml.find(query);
    return nodes.size() > 0 ? nodes[0] : nullptr;
}

void ZentarXmlConfiguration::readSwitchConfiguration(EthernetInterfaceConfiguration& configuration,
                                                     const std::string* interfaceOverride) const
{
    xmlNodePtr ip = firstNode("//ip");
    if (!ip)
        return;
    unsigned long number;
    if (auto address = attribute(ip, "ipaddress"); address && parseHex(*address, number))
        configuration._ipAddress.s_addr = htonl(static_cast<uint32_t>(number));
    if (auto dhcp = attribute(ip, "rundhcpserver")) {
        // Only the exact words "true" and "false" change the flag; anything else, such as "True",
        // keeps the record's value.
        if (*dhcp == "false")
            configuration._dhcpServer = false;
        else if (*dhcp == "true")
            configuration._dhcpServer = true;
    }
    if (auto allocation = attribute(ip, "ipallocation")) {
        if (*allocation == "manual")
            configuration._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation::manual;
        else if (*allocation == "automatic")
            configuration._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation::automatic;
    }
    // No range check on read; writeSwitchConfiguration is where a length above 32 is refused.
    if (auto network = attribute(ip, "network"); network && parseDecimal(*network, number))
        configuration._networkMaskLength = static_cast<uint32_t>(number);

    // Clearing first means that with no override and no interface attribute the record ends with
    // an empty name, not the caller's.
    configuration.setInterfaceName("");
    // An override, even an empty one, is used in place of the attribute.
    std::optional<std::string> name = interfaceOverride ? std::optional<std::string>(*interfaceOverride)
                                                        : attribute(ip, "interface");
    // A name longer than _interfaceNameSize is refused by setInterfaceName, and the refusal is
    // only logged.
    if (name && !configuration.setInterfaceName(*name))
        _log.error("Zentar::getXMLSwitchConfiguration interface name \"%s\" is longer than %zu bytes; ignored\n",
                   name->c_str(), EthernetInterfaceConfiguration::_interfaceNameSize);
}

void ZentarXmlConfiguration::readAudioConfiguration(AudioConfiguration& configuration) const
{
    xmlNodePtr audio = firstNode("//audio");
    if (!audio)
        return;
    // Unknown names leave the value as it was.
    if (auto snake = attribute(audio, "snakesource"))
        AudioConfiguration::fromName(*snake, configuration.snakeSource);
    if (auto clock = attribute(audio, "clocksource"))
        AudioConfiguration::fromName(*clock, configuration.clockSource);
    // An unknown rate is the unit's default.
    if (auto rate = attribute(audio, "samplerate")) {
        // A present rate that fromName cannot map becomes sampleRate96000; a missing attribute
        // keeps the record's rate.
        if (!AudioConfiguration::fromName(*rate, configuration.sampleRate))
            configuration.sampleRate = AudioConfiguration::sampleRate96000;
    }
    if (auto group = attribute(audio, "autohuntportgroup")) {
        unsigned long mask;
        // A hex mask such as "03" gives 3; text with no hex digits falls back to allAes50Ports.
        configuration.Aes50SyncAutoHuntPortGroup =
            parseHex(*group, mask) ? static_cast<uint32_t>(mask) : AudioConfiguration::allAes50Ports;
    }
}

void ZentarXmlConfiguration::writeSwitchConfiguration(const EthernetInterfaceConfiguration& configuration)
{
    xmlNodePtr ip = firstNode("//ip");
    if (!ip)
        return;
    // ipaddress, ipallocation and network are updated only when already present, while
    // rundhcpserver is set every time and xmlSetProp adds it when absent.
    if (hasAttribute(ip, "ipaddress"))
        setAttribute(ip, "ipaddress", format("%08lx", ntohl(configuration._ipAddress.s_addr)));
    setAttribute(ip, "rundhcpserver", configuration._dhcpServer ? "true" : "false");
    if (hasAttribute(ip, "ipallocation")) {
        using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;
        // An allocation other than manual or automatic leaves the attribute as it was.
        if (configuration._ipAddressAllocation == Allocation::manual)
            setAttribute(ip, "ipallocation", "manual");
        else if (configuration._ipAddressAllocation == Allocation::automatic)
            setAttribute(ip, "ipallocation", "automatic");
    }
    // This early return skips only the network write; the attributes above are already set.
    if (!hasAttribute(ip, "network"))
        return;
    // A longer prefix would make the file fail its schema at the next start.
    if (configuration._networkMaskLength > 32) {
        _log.error("Zentar::setXMLSwitchConfiguration network mask length %u refused\n",
                   configuration._networkMaskLength);
        return;
    }
    setAttribute(ip, "network", format("%lu", configuration._networkMaskLength));
}

void ZentarXmlConfiguration::writeAudioConfiguration(const AudioConfiguration& configuration)
{
    xmlNodePtr audio = firstNode("//audio");
    if (!audio)
        return;
    // A value without a name leaves its attribute as it is.
    if (const char* snake = AudioConfiguration::name(configuration.snakeSource)) {
        setAttribute(audio, "snakesource", snake);
        _log.information("Zentar::setXMLAudioConfiguration snakesource=%s\n", snake);
    }
    if (const char* clock = AudioConfiguration::name(configuration.clockSource)) {
        setAttribute(audio, "clocksource", clock);
        _log.information("Zentar::setXMLAudioConfiguration clocksource=%s\n", clock);
    }
    // Always written, as at least two lowercase hex digits: 3 gives "03" and 0x1ff gives "1ff";
    // readAudioConfiguration parses it back with parseHex.
    std::string group = format("%02lx", configuration.Aes50SyncAutoHuntPortGroup);
    setAttribute(audio, "autohuntportgroup", group);
    _log.information("Zentar::setXMLAudioConfiguration autohuntportgroup=%s\n", group.c_str());
    const char* rateName = AudioConfiguration::name(configuration.sampleRate);
    // A rate without a name is written as the decimal number of its enum value, so, unlike the two
    // sources, samplerate is written every time.
    const std::string rate = rateName ? rateName : format("%lu", static_cast<unsigned long>(configuration.sampleRate));
    setAttribute(audio, "samplerate", rate);
    _log.information("Zentar::setXMLAudioConfiguration samplerate=%s\n", rate.c_str());
}
