#pragma once

#include "AudioConfiguration.h"
#include "EthernetInterfaceConfiguration.h"

class Zentar;

// The one way the remote control interface reads and changes the unit's Ethernet and audio
// settings: a change is written to the configuration tree, applied and saved only when it
// differs from what is stored. An Ethernet change restarts the unit.
class ZentarConfigurationManager {
public:
    explicit ZentarConfigurationManager(Zentar& application);
    virtual ~ZentarConfigurationManager() = default;

    virtual void getEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration);
    virtual void setEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration);
    virtual void getAudioConfiguration(AudioConfiguration& configuration);
    virtual void setAudioConfiguration(AudioConfiguration& configuration);

private:
    void restart();

    Zentar& _application;
    AudioConfiguration _audioConfiguration;
};
