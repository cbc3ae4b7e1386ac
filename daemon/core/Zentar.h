#pragma once

#include "daemon/core/ZentarXmlConfiguration.h"
#include "framework/Mutex.h"
#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "libnetif/EthernetInterfaceConfiguration.h"
#include "ports/AudioConfiguration.h"

#include <memory>
#include <string>

class AudioManager;
class CpuEthernetInterface;
class HardwareMapping;
class Lcd;
class PhyManager;
class SwitchManager;
class VlanTunnelListenerThread;
class ZentarAudioManagerSoftwareControlled;
class ZentarConfigurationManager;

// The control daemon: identifies the board, loads its configuration and routing description,
// builds the hardware managers and the audio manager (FPGA-controlled unless the command line
// asks for the software-controlled one), applies the stored network and audio configuration and
// serves until a signal ends it.
class Zentar : public ThreadedApplication {
public:
    static const char* const _longBuildString;
    static const char* const _shortBuildString;
    // The factory device configuration, in the XML directory.
    static const char* const _factoryFileName;

    Zentar(int argc, char** argv);
    ~Zentar() override;

    void displayUsage() override;
    void parseArguments() override;
    void run() override;

    // The device configuration; each get and set holds the "xmlAccess" lock.
    // Loads "zentar.xml". One that cannot be used (not a regular file, fails its schema, no
    // single root, no interface) is renamed aside and the factory file copied in its place;
    // throws std::runtime_error only when that fails too.
    void initialiseFromXmlFile();
    void getXMLSwitchConfiguration(EthernetInterfaceConfiguration& configuration);
    void getXMLAudioConfiguration(AudioConfiguration& configuration);
    void setXMLSwitchConfiguration(EthernetInterfaceConfiguration& configuration);
    void setXMLAudioConfiguration(AudioConfiguration& configuration);
    void writeXMLConfiguration();

    // Applying changes (the configuration manager's calls).
    // Empty when configureSwitch would accept the configuration and leave the unit reachable;
    // otherwise why not. Stops and changes nothing.
    std::string checkSwitchConfiguration(const EthernetInterfaceConfiguration& configuration) const;
    void configureSwitch(EthernetInterfaceConfiguration& configuration);
    void configureAudio(AudioConfiguration& configuration);

    // Both lines of the front panel.
    void display(const std::string& line1, const std::string& line2);
    // Registered as a switch callback; nothing to do on this unit.
    void startCommunications();

    bool isTestMode() const { return _testMode; }
    const std::string& getXmlDirectory() const { return _xmlDirectory; }
    const std::string& getEnabled() const { return _enabled; }
    Xml& getDeviceConfiguration() { return _deviceConfiguration; }

private:
    static bool isOn(const std::string& value);
    // Empty when "zentar.xml" loaded and can be used; otherwise why not.
    std::string loadDeviceConfiguration();
    void showAddressAndVersion(const EthernetInterfaceConfiguration& configuration);

    // Binds the signalling tunnel and starts its listener for the software-controlled manager; a
    // failure is logged and leaves the unit running without a tunnel.
    void startSignallingTunnel();
    // Stops the threads that call into the audio manager, then every thread of the application.
    void stopThreads();

    bool _testMode = false;
    bool _reflectPortStatus = true;
    // --audioManager software.
    bool _softwareAudioManager = false;
    // Released in reverse order of declaration; the order below is the daemon's release order
    // read from the bottom up.
    Xml _deviceConfiguration{"zentar.xml", "zentar.xsd"};
    std::string _xmlDirectory;
    std::string _enabled = "yes";
    Mutex _xmlAccess{"xmlAccess"};
    ZentarXmlConfiguration _xmlConfiguration{_deviceConfiguration, *this};
    // Outlives the managers, which keep a reference to it.
    Xml _routing{"routing.xml", "routing.xsd"};
    std::unique_ptr<HardwareMapping> _dummyMapping;
    std::unique_ptr<PhyManager> _phyManager;
    std::unique_ptr<AudioManager> _audioManager;
    // The audio manager when it is the software-controlled one; null otherwise.
    ZentarAudioManagerSoftwareControlled* _softwareManager = nullptr;
    std::unique_ptr<Lcd> _display;
    std::unique_ptr<SwitchManager> _switchManager;
    std::unique_ptr<CpuEthernetInterface> _cpuEthernetInterface;
    // Reads the tunnel socket of the interface above and hands frames to the audio manager.
    std::unique_ptr<VlanTunnelListenerThread> _tunnelListener;
};
