#include "daemon/core/ZentarConfigurationManager.h"

#include "daemon/core/Zentar.h"
#include "process/ShellCommand.h"

ZentarConfigurationManager::ZentarConfigurationManager(Zentar& application) : _application(application) {}

void ZentarConfigurationManager::getEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration)
{
    configuration = _storedEthernet.get(
        [this](EthernetInterfaceConfiguration& stored) { _application.getXMLSwitchConfiguration(stored); });
}

void ZentarConfigurationManager::setXMLSwitchConfiguration(EthernetInterfaceConfiguration& configuration)
{
    _application.setXMLSwitchConfiguration(configuration);
    _storedEthernet.forget();
}

void ZentarConfigurationManager::setEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration)
{
    EthernetInterfaceConfiguration stored;
    _application.getXMLSwitchConfiguration(stored);
    if (stored == configuration)
        return;
    // Checked before anything is stopped or written: a refused request leaves the unit running
    // as it was, in memory and on disk.
    const std::string reason = _application.checkSwitchConfiguration(configuration);
    if (!reason.empty()) {
        _application.error("ZentarConfigurationManager::setEthernetInterfaceConfiguration refused: %s; nothing "
                           "changed\n",
                           reason.c_str());
        return;
    }
    _application.debug(2, "Switch Configuration Changed.\n");
    setXMLSwitchConfiguration(configuration);
    try {
        _application.configureSwitch(configuration);
    } catch (const std::runtime_error& error) {
        // The audio manager is stopped and cannot be started again: the unit restarts with the
        // configuration it has on disk, which is left as it was.
        setXMLSwitchConfiguration(stored);
        _application.error("ZentarConfigurationManager::setEthernetInterfaceConfiguration %s; restarting with the "
                           "stored configuration\n",
                           error.what());
        restart();
        return;
    }
    _application.debug(2, "Writing ZENTAR XML configuration file.\n");
    _application.writeXMLConfiguration();
    restart();
}

void ZentarConfigurationManager::restart()
{
    ShellCommand shell(_application.isTestMode());
    for (int i = 0; i < 3; ++i)
        shell.run("sync");
    shell.run("reboot");
}

void ZentarConfigurationManager::getAudioConfiguration(AudioConfiguration& configuration)
{
    configuration =
        _storedAudio.get([this](AudioConfiguration& stored) { _application.getXMLAudioConfiguration(stored); });
}

void ZentarConfigurationManager::setAudioConfiguration(AudioConfiguration& configuration)
{
    AudioConfiguration stored;
    _application.getXMLAudioConfiguration(stored);
    if (stored == configuration)
        return;
    _audioConfiguration = configuration;
    _application.debug(2, "Audio Configuration Changed.\n");
    _application.setXMLAudioConfiguration(_audioConfiguration);
    // The tree holds what it took of the change; the next look reads it.
    _storedAudio.forget();
    _application.configureAudio(_audioConfiguration);
    _application.debug(2, "Writing ZENTAR XML configuration file.\n");
    _application.writeXMLConfiguration();
}
