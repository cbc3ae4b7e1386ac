#pragma once

#include "libnetif/EthernetInterfaceConfiguration.h"
#include "ports/AudioConfiguration.h"

#include <libxml/tree.h>

#include <string>

class SystemLogInterface;
class Xml;

// Maps the device configuration tree ("zentar.xml") to the two configuration records and back.
// Missing nodes or attributes are never errors: the record or the tree keeps what it had.
// Callers hold the "xmlAccess" lock around each call.
class ZentarXmlConfiguration {
public:
    ZentarXmlConfiguration(Xml& xml, SystemLogInterface& log);

    // The root's "enable" attribute; false when the attribute is absent.
    bool readEnable(std::string& value) const;
    // Number of root nodes ("/zentar") found.
    int countRoots() const;
    // Whether the file has an "ip" element and, unless the name comes from elsewhere
    // (interfaceGiven), a non-empty "interface" attribute on it.
    bool hasInterface(bool interfaceGiven) const;

    // interfaceOverride, when not null, replaces the file's interface name.
    void readSwitchConfiguration(EthernetInterfaceConfiguration& configuration,
                                 const std::string* interfaceOverride) const;
    void readAudioConfiguration(AudioConfiguration& configuration) const;
    void writeSwitchConfiguration(const EthernetInterfaceConfiguration& configuration);
    void writeAudioConfiguration(const AudioConfiguration& configuration);

private:
    // The first node of the query, or null; null too when the document has no "zentar" root.
    xmlNodePtr firstNode(const char* query) const;

    Xml& _xml;
    SystemLogInterface& _log;
};
