/*
 * Runs the switch setup. It reads the options, composes the unit hardware for normal or test mode,
 * and validates routing.xml in the chosen directory. It then starts switch and PHY managers built
 * from that file and blocks until the signal handler thread ends. A failed validation throws
 * std::runtime_error, which main reports.
 */
#include "tools/switchsetup/StaticSwitchSetup.h"

#include "framework/Thread.h"
#include "framework/UnitRoot.h"
#include "framework/Xml.h"
#include "switch/CallbackFunctions.h"
#include "switch/PhyManager.h"
#include "switch/SwitchManager.h"
#include "tools/common/ServiceTool.h"
#include "unit/UnitHardware.h"

#include <iostream>
#include <stdexcept>

StaticSwitchSetup::StaticSwitchSetup(int argc, char** argv)
    : ThreadedApplication(argc, argv, "StaticSwitchSetup"), _xmlDirectory(UnitRoot::path("/opt/kelvo/nvsetup/etc/xml"))
{
    _args.addArg('t', "testMode", "off", Args::Valued);
    _args.addArg('x', "xmlDirectory", _xmlDirectory, Args::Valued, "directory of routing.xml");
}

void StaticSwitchSetup::displayUsage() { std::cerr << "Usage : switchsetup\n"; }

void StaticSwitchSetup::run()
{
    bool testMode = ServiceTool::isTestModeValue(_args.getValue("testMode"));
    // The option's default is the constructor's value, so this keeps that value unless -x was
    // given.
    _xmlDirectory = _args.getValue("xmlDirectory");
    UnitHardware::compose(testMode);

    Xml routing("routing.xml", "routing.xsd");
    if (!routing.validate(_xmlDirectory))
        throw std::runtime_error("Failed to validate routing configuration file: " + routing.getXmlFileName());
    PhyManager phyManager(*this, routing, testMode);
    SwitchManager switchManager(*this, routing, false, testMode);
    CallbackFunctions phyCallbacks;
    // The switch manager fills phyCallbacks with what to call for parsed PHY interfaces; this has
    // to happen before phyManager.start receives them.
    switchManager.phyInterfaceParsedCallbackfunctions(phyCallbacks);
    switchManager.start(CallbackFunctions());
    phyManager.start(phyCallbacks);

    debug(0, "StaticSwitchSetup::run Waiting for the signal Handler thread\n");
    // Both managers are locals, so they stay running only while run waits here.
    getSignalHandlerThread()->wait();
    debug(0, "StaticSwitchSetup::run Signel Handler thread has exit.\n");
}
