/*
 * Groups every handler the daemon's control server dispatches to. The base takes the method
 * collection first. The three members are then built in declaration order on that same collection:
 * the two configuration groups share one configuration manager, and the status handlers get a
 * status source that may be null.
 */
#pragma once

#include "daemon/osc/CpuInterfaceOscHandlers.h"
#include "daemon/osc/OscInformationHandlers.h"
#include "daemon/osc/UnitStatusOscHandlers.h"
#include "daemon/osc/ZentarAudioConfigurationOscHandlers.h"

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
    // Kept only for what its constructor registers; no accessor gives it out.
    UnitStatusOscHandlers _statusHandlers;
};
