#pragma once

#include "CpuInterfaceOscHandlers.h"
#include "OscInformationHandlers.h"
#include "UnitStatusOscHandlers.h"
#include "ZentarAudioConfigurationOscHandlers.h"

class OscServerMethodCollection;
class UnitStatusSource;
class ZentarConfigurationManager;

// Every method of the daemon's control server, registered on its method collection.
class ZentarOscHandlers : public OscInformationHandlers {
public:
    // statusSource may be null.
    ZentarOscHandlers(OscServerMethodCollection& methods, ZentarConfigurationManager& configurationManager,
                      const UnitStatusSource* statusSource = nullptr);

    CpuInterfaceOscHandlers& getCpuInterfaceHandlers() { return _cpuInterfaceHandlers; }
    ZentarAudioConfigurationOscHandlers& getAudioConfigurationHandlers() { return _audioConfigurationHandlers; }

private:
    CpuInterfaceOscHandlers _cpuInterfaceHandlers;
    ZentarAudioConfigurationOscHandlers _audioConfigurationHandlers;
    UnitStatusOscHandlers _statusHandlers;
};
