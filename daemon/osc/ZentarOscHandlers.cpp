/*
 * Builds the daemon's full handler set: the information handlers as the base, then the
 * CPU-interface, audio-configuration and status handlers, each given the same method collection.
 */
#include "daemon/osc/ZentarOscHandlers.h"

ZentarOscHandlers::ZentarOscHandlers(OscServerMethodCollection& methods,
                                     ZentarConfigurationManager& configurationManager,
                                     const UnitStatusSource* statusSource)
    : OscInformationHandlers(methods),
      _cpuInterfaceHandlers(methods, configurationManager),
      _audioConfigurationHandlers(methods, configurationManager),
      _statusHandlers(methods, statusSource)
{
}
