#pragma once

#include "daemon/core/KeptValue.h"
#include "libnetif/EthernetInterfaceConfiguration.h"
#include "ports/AudioConfiguration.h"


class Zentar;

// The one way the remote control interface reads and changes the unit's Ethernet and audio
// settings: a change is written to the configuration tree, applied and saved only when it
// differs from what is stored. An Ethernet change restarts the unit.
class ZentarConfigurationManager {
public:
    explicit ZentarConfigurationManager(Zentar& application);
    virtual ~ZentarConfigurationManager() = default;

    // The stored Ethernet configuration (as read into a default one); kept like the audio one.
    virtual void getEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration);
    virtual void setEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration);
    // The stored audio configuration (as read into a default one); read from the tree once and
    // kept until a change, since the remote control asks for it on every status look.
    virtual void getAudioConfiguration(AudioConfiguration& configuration);
    virtual void setAudioConfiguration(AudioConfiguration& configuration);

private:
    void restart();
    // Writes the tree and forgets the kept copy.
    void setXMLSwitchConfiguration(EthernetInterfaceConfiguration& configuration);

    Zentar& _application;
    AudioConfiguration _audioConfiguration;
    KeptValue<AudioConfiguration> _storedAudio;
    KeptValue<EthernetInterfaceConfiguration> _storedEthernet;
};
