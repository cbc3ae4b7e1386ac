#pragma once

#include "CpuInterfaceOscHandlers.h"
#include "OscInformationHandlers.h"
#include "ZentarAudioConfigurationOscHandlers.h"

class OscServerMethodCollection;
class ZentarConfigurationManager;

// Every method of the daemon's control server, registered on its method collection.
class ZentarOscHandlers : public OscInformationHandlers {
public:
    ZentarOscHandlers(OscServerMethodCollection& methods, ZentarConfigurationManager& configurationManager);

    CpuInterfaceOscHandlers& getCpuInterfaceHandlers() { return _cpuInterfaceHandlers; }
    ZentarAudioConfigurationOscHandlers& getAudioConfigurationHandlers() { return _audioConfigurationHandlers; }

private:
    CpuInterfaceOscHandlers _cpuInterfaceHandlers;
    ZentarAudioConfigurationOscHandlers _audioConfigurationHandlers;
};
