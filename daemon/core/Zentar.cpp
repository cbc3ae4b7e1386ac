/*
 * Runs the daemon. The constructor declares the command-line options, and parseArguments picks the
 * audio manager. run builds the managers in dependency order, applies the stored configuration
 * when switch management is on, starts the control server, and then blocks until the signal
 * handler thread ends. Every get and set of the XML configuration holds the xmlAccess mutex, so
 * concurrent callers never see a half-changed tree. On shutdown, stopThreads ends the threads that
 * call into the audio manager first. The destructor then releases the members in its own explicit
 * order, not in declaration order.
 */
#include "daemon/core/Zentar.h"

#include "daemon/audio/HuntingManager.h"
#include "daemon/audio/ZentarAudioManagerFpgaControlled.h"
#include "daemon/audio/ZentarAudioManagerSoftwareControlled.h"
#include "daemon/core/CpuEthernetInterface.h"
#include "daemon/core/DeviceConfigurationFiles.h"
#include "daemon/core/EthernetConfigurationCheck.h"
#include "daemon/core/VlanTunnelListenerThread.h"
#include "daemon/core/ZentarConfigurationManager.h"
#include "daemon/osc/ZentarOscServer.h"
#include "framework/UnitRoot.h"
#include "libLcd/Lcd.h"
#include "libboardid/HardwareId.h"
#include "libhwmap/HardwareMapping.h"
#include "net/DottedAddress.h"
#include "process/ShellCommand.h"
#include "switch/PhyManager.h"
#include "switch/SwitchManager.h"
#include "unit/UnitHardware.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <iostream>

const char* const Zentar::_longBuildString = "1.5.1";
const char* const Zentar::_shortBuildString = "1.5";
const char* const Zentar::_factoryFileName = "default_zentar.xml";

namespace {
std::string dotted(const in_addr& address) { return DottedAddress::format(address); }
}  // namespace

// _xmlDirectory is resolved through UnitRoot before the body runs, because the body shows it as
// the default of --xmlDirectory.
Zentar::Zentar(int argc, char** argv)
    : ThreadedApplication(argc, argv, "zentar"), _xmlDirectory(UnitRoot::path("/opt/kelvo/nvsetup/etc/xml"))
{
    _args.addArg('i', "interface", "eth0", Args::Valued, "the Ethernet interface (overrides the file)");
    _args.addArg('h', "host", "192.168.0.0", Args::Valued, "accepted, no effect");
    _args.addArg('m', "networkMask", "255.255.0.0", Args::Valued, "accepted, no effect");
    _args.addArg('n', "network", "192.168.0.0", Args::Valued, "accepted, no effect");
    _args.addArg('r', "reflectPortStatus", "on", Args::Valued, "off, no, false or disabled turn reflection off");
    _args.addArg('s', "switchManagement", "on", Args::Valued, "on applies the stored configuration");
    _args.addArg('t', "testMode", "off", Args::Valued, "on, yes, true or enabled: simulated hardware");
    _args.addArg('x', "xmlDirectory", _xmlDirectory, Args::Valued, "directory of zentar.xml and routing.xml");
    _args.addArg('c', "configurationFile", "zentar.xml", Args::Valued, "accepted, no effect");
    _args.addArg('a', "audioManager", "fpga", Args::Valued,
                 "fpga: the FPGA hunts for the sync port; software: the daemon supervises the links itself");
}

Zentar::~Zentar()
{
    // The audio manager's thread uses the display and the switch manager, released before it;
    // the hunting manager's thread uses the audio manager and stops first.
    _tunnelListener.reset();
    // Both stops come before the first manager is reset, so the managers' threads are told to stop
    // while everything they use still exists.
    if (_softwareManager)
        _softwareManager->stopAll();
    if (_audioManager)
        _audioManager->stop();
    // The interface was built over the switch manager, so it goes first.
    _cpuEthernetInterface.reset();
    _switchManager.reset();
    _display.reset();
    _audioManager.reset();
    _phyManager.reset();
    // Released last, because run handed its pointer to HardwareMapping::setDummySection.
    _dummyMapping.reset();
}

void Zentar::displayUsage() {}

void Zentar::parseArguments()
{
    const std::string audioManager = _args.getValue("audioManager");
    // The match is exact and case-sensitive, so "FPGA" or an empty value is refused.
    if (audioManager != "fpga" && audioManager != "software") {
        // Nothing is set up yet: the person at the command line must see why.
        const std::string text = "Zentar::parseArguments --audioManager must be fpga or software, not \"" +
                                 audioManager + "\"";
        std::cerr << "zentar: " << text << std::endl;
        throw ArgsError(text);
    }
    _softwareAudioManager = audioManager == "software";
}

bool Zentar::isOn(const std::string& value)
{
    // The match is exact. "On" is false here, so for --testMode any unlisted value means off.
    // --reflectPortStatus uses the opposite test, so an unlisted value there means on.
    return value == "on" || value == "yes" || value == "true" || value == "enabled";
}

void Zentar::run()
{
    // Without --testMode, the member keeps its default of false.
    if (_args.isPresent("testMode"))
        _testMode = isOn(_args.getValue("testMode"));
    UnitHardware::compose(_testMode);

    _dummyMapping = std::make_unique<HardwareMapping>("ZENTAR_dummy", _testMode);
    _dummyMapping->map(0x70000000, 4);
    HardwareMapping::setDummySection(_dummyMapping.get());

    auto boardId = std::make_unique<HardwareId>(_testMode);
    const std::string boardName = boardId->getBoardIdString();
    notice("Zentar::run %s board found\n", boardName.c_str());
    notice("Zentar::run Software Version %s\n", _shortBuildString);

    // This stays default-constructed when switch management is off. Its address still reaches the
    // control server and the front panel.
    EthernetInterfaceConfiguration switchConfiguration;
    if (_args.isPresent("xmlDirectory"))
        _xmlDirectory = _args.getValue("xmlDirectory");

    initialiseFromXmlFile();
    // The exit happens before any hardware manager is built. std::exit does not unwind this stack,
    // so the locals above are not destroyed.
    if (_enabled == "no") {
        notice("Application disabled exiting\n");
        std::exit(0);
    }

    if (_args.isPresent("reflectPortStatus")) {
        std::string value = _args.getValue("reflectPortStatus");
        // Only the four words turn reflection off; "0", for example, leaves it on.
        _reflectPortStatus = !(value == "off" || value == "no" || value == "false" || value == "disabled");
        if (!_reflectPortStatus)
            warning("Zentar::run Reflect Port Status is DISABLED\n");
    }

    // The routing file is validated before any manager is constructed over _routing.
    if (!_routing.validate(_xmlDirectory))
        throw std::runtime_error("Failed to validate routing configuration file: " + _routing.getXmlFileName());

    _display = std::make_unique<Lcd>(*this, _testMode);
    _switchManager = std::make_unique<SwitchManager>(*this, _routing, _reflectPortStatus, _testMode);
    _phyManager = std::make_unique<PhyManager>(*this, _routing, _testMode);
    _cpuEthernetInterface = std::make_unique<CpuEthernetInterface>(*_switchManager);
    // Kept until the process ends, past the control server below.
    const UnitStatusSource* statusSource = nullptr;
    // _softwareManager keeps a typed pointer to the object that _audioManager owns. The pointer is
    // taken before ownership moves.
    if (_softwareAudioManager) {
        auto audioManager = std::make_unique<ZentarAudioManagerSoftwareControlled>(
            *_switchManager, *_phyManager, *_cpuEthernetInterface, AudioConfiguration::sampleRate96000, _display.get(),
            _routing, _reflectPortStatus, _testMode);
        _softwareManager = audioManager.get();
        statusSource = audioManager.get();
        _audioManager = std::move(audioManager);
    } else {
        auto audioManager = std::make_unique<ZentarAudioManagerFpgaControlled>(
            *_switchManager, *_phyManager, AudioConfiguration::sampleRate96000, _display.get(), _routing, _testMode);
        statusSource = audioManager.get();
        _audioManager = std::move(audioManager);
    }

    CallbackFunctions switchCallbacks;
    _audioManager->managedSwitchParsedCallbackfunctions(switchCallbacks);
    switchCallbacks.push_back([this] { startCommunications(); });
    CallbackFunctions phyCallbacks;
    _switchManager->phyInterfaceParsedCallbackfunctions(phyCallbacks);

    // Only the exact value "on" applies the stored configuration, and "on" is the default. With
    // any other value, no manager is started.
    if (_args.getValue("switchManagement") == "on") {
        AudioConfiguration audioConfiguration;
        getXMLSwitchConfiguration(switchConfiguration);
        getXMLAudioConfiguration(audioConfiguration);
        _cpuEthernetInterface->setupNetworking(switchConfiguration);
        _switchManager->start(switchCallbacks);
        // The tunnel is started only after switchManager->start, because the signalling VLAN is
        // known only once the switches are set up.
        if (_softwareManager)
            startSignallingTunnel();
        _audioManager->start(audioConfiguration);
        _phyManager->start(phyCallbacks);
    }

    // The configuration manager and the control server are locals. Both are released when run
    // returns, with the server released first.
    auto configurationManager = std::make_unique<ZentarConfigurationManager>(*this);
    // Declared after the configuration manager, so released before it.
    auto oscServer = std::make_unique<ZentarOscServer>(*this, "ROD50Ivuvuved", boardName,
                                                       dotted(switchConfiguration._ipAddress), *configurationManager,
                                                       statusSource);
    oscServer->startListener();

    _display->connectToHardware(_deviceConfiguration, "//hardware/lcd");
    showAddressAndVersion(switchConfiguration);

    debug(0, "Zentar::run Waiting for the signal Handler thread\n");
    // This blocks for the whole life of the daemon. Only the end of the signal handler thread lets
    // shutdown begin.
    getSignalHandlerThread()->wait();
    debug(0, "Zentar::run Signel Handler thread has exit.\n");

    stopThreads();
    debug(0, "Zentar::run Waiting for the threads to exit...\n");
    // A non-zero result is only logged, and run returns either way.
    if (getThreads().timedWaitAll(30) != 0)
        error("%s\n", "Zentar::run Timed out waiting for threads");
    debug(0, "Zentar::run Exiting...\n");
}

void Zentar::startSignallingTunnel()
{
    // The signalling VLAN is known once the switches are set up. Without a tunnel the unit
    // still runs: its partner is simply never heard, and the logical link never comes up.
    try {
        // On failure, _tunnelListener stays null, so stopThreads and the destructor skip it.
        _cpuEthernetInterface->configuringVlanInterfaces();
    } catch (const std::exception& failure) {
        error("Zentar::startSignallingTunnel %s: no signalling with the far unit\n", failure.what());
        return;
    }
    // _softwareManager is never null here, because run calls this only when it is set.
    _tunnelListener = std::make_unique<VlanTunnelListenerThread>(*_cpuEthernetInterface, *_softwareManager);
    _tunnelListener->start();
}

void Zentar::stopThreads()
{
    // The threads that call into the audio manager end before its own.
    if (_tunnelListener) {
        // abortThread wakes the listener's poll through its event descriptor, so wait does not sit
        // out a poll time-out.
        _tunnelListener->abortThread();
        _tunnelListener->wait();
    }
    if (_softwareManager)
        _softwareManager->getHuntingManager().stop();
    getThreads().abortAll();
}

void Zentar::showAddressAndVersion(const EthernetInterfaceConfiguration& configuration)
{
    display(dotted(configuration._ipAddress), std::string("v") + _longBuildString);
}

void Zentar::initialiseFromXmlFile()
{
    for (const std::string& name : _deviceConfiguration.removeInterruptedSaves(_xmlDirectory))
        notice("Zentar::initialiseFromXmlFile removed %s, left by an interrupted save\n", name.c_str());

    // The reason is kept in a variable, so that a later failure can still report why the user's
    // file was refused.
    std::string reason = loadDeviceConfiguration();
    if (!reason.empty()) {
        // The factory reset lives in this daemon: refusing to start would leave the unit without
        // a way back at the panel. The file is kept for whoever wants to see what went wrong.
        // Nothing is touched when the factory file is unusable too (a broken schema, say).
        Xml factory(_factoryFileName, _deviceConfiguration.getXsdFileName());
        // The factory file is validated before the user's file is moved aside. A failure here
        // throws the first reason, not one about the factory file.
        if (!factory.validate(_xmlDirectory))
            throw std::runtime_error(reason);
        DeviceConfigurationFiles files(_xmlDirectory);
        const std::string& name = _deviceConfiguration.getXmlFileName();
        const std::string keptAs = files.keepAside(name);
        // keepAside returns an empty name when there is no file to keep, and the log message says
        // so.
        const std::string kept = keptAs.empty() ? "there is no " + name + " to keep" : name + " kept as " + keptAs;
        error("Zentar::initialiseFromXmlFile %s; %s, starting from %s\n", reason.c_str(), kept.c_str(),
              _factoryFileName);
        // If the copy fails, the user's file has already been kept aside, and the original reason
        // is thrown.
        if (!files.copy(_factoryFileName, name))
            throw std::runtime_error(reason);
        // The copied factory file goes through the same checks. A failure now throws that file's
        // own reason.
        reason = loadDeviceConfiguration();
        if (!reason.empty())
            throw std::runtime_error(reason);
    }

    std::string enable;
    // When no enable value can be read, _enabled keeps its default of "yes".
    if (!_xmlConfiguration.readEnable(enable))
        return;
    // In the foreground, any value other than "yes" is ignored, so "no" cannot make run exit when
    // the daemon is started from a terminal.
    if (isInTheForeground() && enable != "yes") {
        information("Zentar::initialiseFromXmlFile enable=\"%s\" ignored in forground mode\n", enable.c_str());
        return;
    }
    _enabled = enable;
}

std::string Zentar::loadDeviceConfiguration()
{
    if (!_deviceConfiguration.validate(_xmlDirectory))
        return "Failed to validate zentar configuration file: " + _deviceConfiguration.getXmlFileName();
    // Zero roots and several roots are refused alike.
    if (_xmlConfiguration.countRoots() != 1)
        return "Zentar::initXMLFile could not find, or multiple zentar nodes";
    // Without an interface name the network set-up can only fail, later and less clearly.
    if (!_xmlConfiguration.hasInterface(_args.isPresent("interface")))
        return "Zentar::initXMLFile no ip element naming the interface in " + _deviceConfiguration.getXmlFileName();
    // An empty string means the file can be used; initialiseFromXmlFile tests for empty.
    return std::string();
}

void Zentar::getXMLSwitchConfiguration(EthernetInterfaceConfiguration& configuration)
{
    MutexLock lock(_xmlAccess);
    std::string option = _args.getValue("interface");
    // The command-line name is passed only when --interface was given; otherwise the file's own
    // interface stands. option outlives the call, which is all the pointer needs.
    _xmlConfiguration.readSwitchConfiguration(configuration, _args.isPresent("interface") ? &option : nullptr);
}

void Zentar::getXMLAudioConfiguration(AudioConfiguration& configuration)
{
    MutexLock lock(_xmlAccess);
    _xmlConfiguration.readAudioConfiguration(configuration);
}

void Zentar::setXMLSwitchConfiguration(EthernetInterfaceConfiguration& configuration)
{
    MutexLock lock(_xmlAccess);
    _xmlConfiguration.writeSwitchConfiguration(configuration);
}

void Zentar::setXMLAudioConfiguration(AudioConfiguration& configuration)
{
    MutexLock lock(_xmlAccess);
    _xmlConfiguration.writeAudioConfiguration(configuration);
}

void Zentar::writeXMLConfiguration()
{
    // Held while the tree is written out, so that a concurrent set never changes it mid-save.
    MutexLock lock(_xmlAccess);
    // A failed save throws while the lock is still held, and the guard releases it as the stack
    // unwinds.
    if (!_deviceConfiguration.saveXmlFile(_xmlDirectory))
        throw std::runtime_error("Failed to save zentar configuration file: " + _deviceConfiguration.getXmlFileName());
}

std::string Zentar::checkSwitchConfiguration(const EthernetInterfaceConfiguration& configuration) const
{
    // Before run has built the interface, only the static check applies.
    if (_cpuEthernetInterface)
        return _cpuEthernetInterface->checkConfiguration(configuration);
    return EthernetConfigurationCheck::reasonToRefuse(configuration);
}

void Zentar::configureSwitch(EthernetInterfaceConfiguration& configuration)
{
    // The audio manager is stopped and never started again here. A throw from setupNetworking
    // leaves it stopped.
    if (_audioManager)
        _audioManager->stop();
    if (_cpuEthernetInterface)
        _cpuEthernetInterface->setupNetworking(configuration);
    // The panel shows the new address only when setupNetworking returned without throwing.
    showAddressAndVersion(configuration);
}

void Zentar::configureAudio(AudioConfiguration& configuration)
{
    // Before run builds the audio manager, this is a no-op.
    if (_audioManager)
        _audioManager->changeAudioConfiguration(configuration);
}

void Zentar::display(const std::string& line1, const std::string& line2)
{
    // Calls made before run builds the display are dropped.
    if (_display)
        _display->display(line1, line2);
}

// Runs as the last of the switch callbacks that run adds, and it does nothing.
void Zentar::startCommunications() {}
