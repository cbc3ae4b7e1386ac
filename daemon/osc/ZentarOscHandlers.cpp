#include "ZentarOscHandlers.h"

ZentarOscHandlers::ZentarOscHandlers(OscServerMethodCollection& methods,
                                     ZentarConfigurationManager& configurationManager)
    : OscInformationHandlers(methods),
      _cpuInterfaceHandlers(methods, configurationManager),
      _audioConfigurationHandlers(methods, configurationManager)
{
}
