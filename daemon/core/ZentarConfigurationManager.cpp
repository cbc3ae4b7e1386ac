#include "ZentarConfigurationManager.h"

#include "ShellCommand.h"
#include "Zentar.h"

ZentarConfigurationManager::ZentarConfigurationManager(Zentar& application) : _application(application) {}

void ZentarConfigurationManager::getEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration)
{
    _application.getXMLSwitchConfiguration(configuration);
}

void ZentarConfigurationManager::setEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration)
{
    EthernetInterfaceConfiguration stored;
    _application.getXMLSwitchConfiguration(stored);
    if (stored == configuration)
        return;
    _application.debug(2, "Switch Configuration Changed.\n");
    _application.setXMLSwitchConfiguration(configuration);
    _application.configureSwitch(configuration);
    _application.debug(2, "Writing ZENTAR XML configuration file.\n");
    _application.writeXMLConfiguration();
    ShellCommand shell(_application.isTestMode());
    for (int i = 0; i < 3; ++i)
        shell.run("sync");
    shell.run("reboot");
}

void ZentarConfigurationManager::getAudioConfiguration(AudioConfiguration& configuration)
{
    _application.getXMLAudioConfiguration(configuration);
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
    _application.configureAudio(_audioConfiguration);
    _application.debug(2, "Writing ZENTAR XML configuration file.\n");
    _application.writeXMLConfiguration();
}
