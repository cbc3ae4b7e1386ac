/*
 * Sets up one port of a Marvell 88e6096 or Vitesse vsc7390 switch: either speed, duplex, flow
 * control and link together, or the link alone. run checks the chip name, requires a switch id for
 * Marvell, and parses the port and switch id. It then accepts exactly one of the two option sets
 * before building the switch driver and applying the settings. Each refusal prints an error or the
 * usage text and sets exit status 1, and a timed-out port write prints a timeout line and sets
 * status 1.
 */
#include "tools/portset/Portset.h"

#include "switch/MarvellSwitch.h"
#include "switch/VitesseSwitch.h"

#include <iostream>
#include <memory>

Portset::Portset(int argc, char** argv) : ServiceTool(argc, argv, "portset")
{
    // run decides its mode from which options are present, not from these default values.
    _args.addArg('c', "chip", "88e6096", Args::Valued);
    _args.addArg('i', "switchId", "0", Args::Valued);
    _args.addArg('p', "port", "0", Args::Valued);
    _args.addArg('s', "speed", "100", Args::Valued);
    _args.addArg('d', "duplex", "full", Args::Valued);
    _args.addArg('f', "flow", "on", Args::Valued);
    _args.addArg('l', "link", "up", Args::Valued);
}

void Portset::displayUsage()
{
    const char* indent = "                       ";
    std::cerr << "Usage : portset\n"
              << indent << "<--chip #> chip setting = 88e6096/vsc7390\n"
              << indent << "[--switchId #] Applicable to 88e6096 only. Smi Address Id\n"
              << indent << "<--port #> Port to change\n"
              << indent << "[--speed #] speed of port = 10/100/1000\n"
              << indent << "[--duplex #] duplex setting = full/half\n"
              << indent << "[--flow #] flow control setting = on/off\n"
              << indent << "<--link #> link folwing status = up/down\n"
              << "This Program will take the arg settings and apply them to the port specified\n";
}

void Portset::run()
{
    std::string chipName = _args.getValue("chip");
    bool marvell = chipName == "88e6096";
    if (!marvell && chipName != "vsc7390") {
        error("Unknown Switch Type %s\n", chipName.c_str());
        displayUsage();
        setExitStatus(1);
        return;
    }
    if (marvell && !_args.isPresent("switchId")) {
        error("Please provide a switchId\n");
        displayUsage();
        setExitStatus(1);
        return;
    }
    // Marvell ports are 0 to 10 and Vitesse ports 0 to 23.
    unsigned maximumPort = marvell ? 10 : 23;
    unsigned port = static_cast<unsigned>(numberOption("port", 10, maximumPort, "port"));
    unsigned switchId = marvell ? static_cast<unsigned>(numberOption("switchId", 0, 31, "switchId")) : 0;

    auto given = [this](const char* name) { return _args.isPresent(name); };
    // Partial sets are refused because they match neither mode, such as speed without duplex, or
    // link with flow but no speed.
    bool full = given("port") && given("speed") && given("duplex") && given("flow") && given("link");
    bool linkOnly = given("port") && given("link") && !given("duplex") && !given("flow") && !given("speed");
    if (!full && !linkOnly) {
        displayUsage();
        setExitStatus(1);
        return;
    }
    // In link-only mode speed keeps speed100 and is never passed on.
    unsigned speed = ManagedSwitchPort::speed100;
    if (full) {
        std::string text = _args.getValue("speed");
        if (text == "10")
            speed = ManagedSwitchPort::speed10;
        else if (text == "100")
            speed = ManagedSwitchPort::speed100;
        else if (text == "1000")
            speed = ManagedSwitchPort::speed1000;
        else {
            // Any other speed text is refused before the switch is touched.
            error("Not a valid Speed, 10/100/1000\n");
            setExitStatus(1);
            return;
        }
    }

    // The driver is sized to port + 1 ports, enough to reach getPort(port): port 5 gives 6 ports.
    std::unique_ptr<ManagedSwitch> chip;
    if (marvell)
        chip = std::make_unique<MarvellSwitch>(*this, switchId, port + 1, isTestMode());
    else
        chip = std::make_unique<VitesseSwitch>(*this, 0, port + 1, isTestMode());
    // Any link text but "up" means down; in the same way, duplex other than "full" means half and
    // flow other than "on" means off.
    bool link = _args.getValue("link") == "up";
    bool done = full ? chip->getPort(port)->setup(speed,
                                                  _args.getValue("duplex") == "full" ? ManagedSwitchPort::fullDuplex
                                                                                      : ManagedSwitchPort::halfDuplex,
                                                  _args.getValue("flow") == "on", link)
                     : chip->getPort(port)->setLink(link);
    if (!done) {
        std::cout << "Status Timeout reached" << std::endl;
        setExitStatus(1);
    }
}
