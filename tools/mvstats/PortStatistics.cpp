/*
 * Prints the statistics of each switch port for a Marvell or a Vitesse chip; on Marvell it can
 * also stay quiet and reset the counters after each read. The constructor registers only the
 * options the chosen chip accepts. run works out the port range, builds the matching switch
 * driver, writes each port into its own banner block and prints everything once at the end. A port
 * whose read or reset times out gets a timeout line and sets exit status 1, and the loop goes on
 * to the next port.
 */
#include "tools/mvstats/PortStatistics.h"

#include "switch/MarvellSwitch.h"
#include "switch/VitesseSwitch.h"
#include "tools/common/ToolNumber.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

namespace {
const char* const _rule = "##############################################################";
}  // namespace

// Only --port is registered for Vitesse; --switch, --quiet and --resetStats are registered for
// Marvell alone.
PortStatistics::PortStatistics(int argc, char** argv, Chip chip) : ServiceTool(argc, argv, "porttest"), _chip(chip)
{
    _args.addArg('p', "port", "0", Args::Valued);
    if (chip != marvell)
        return;
    _args.addArg('s', "switch", "2", Args::Valued);
    _args.addArg('q', "quiet", "", Args::Flag);
    _args.addArg('r', "resetStats", "", Args::Flag);
}

void PortStatistics::displayUsage()
{
    const char* indent = "                       ";
    if (_chip == vitesse) {
        std::cerr << "Usage : vscstats\n" << indent << "[--port #] Read specfic port Stats else read all\n";
        return;
    }
    std::cerr << "Usage : mvstats\n"
              << indent << "[--switch <switchId>] read from switch switchId\n"
              << indent << "[--port <portId>] Read port portId stats else read all\n"
              << indent << "[--quiet ] Don't print any thing. (usefull with resetStats)\n"
              << indent << "[--resetStats] Reset the stats of the port after read\n";
}

void PortStatistics::run()
{
    bool marvellChip = _chip == marvell;
    // Marvell ports are 0 to 10 and Vitesse ports 0 to 23; without --port every one is read.
    unsigned ports = marvellChip ? 11 : 24;
    // The switch id is read only for Marvell, with 31 as its maximum; Vitesse always uses switch
    // 0.
    unsigned switchId = marvellChip ? static_cast<unsigned>(numberOption("switch", 10, 31, "switch id")) : 0;
    unsigned first = 0;
    unsigned last = ports - 1;
    if (_args.isPresent("port")) {
        std::string text = _args.getValue("port");
        unsigned long port = 0;
        // A port the switch does not have is refused, on either chip.
        if (!ToolNumber::parse(text, 10, ports - 1, port)) {
            std::cerr << "Error in port number \"" << text << "\"" << std::endl;
            setExitStatus(1);
            return;
        }
        // A single port makes the loop run once.
        first = last = static_cast<unsigned>(port);
    }
    std::unique_ptr<ManagedSwitch> chip;
    if (marvellChip)
        chip = std::make_unique<MarvellSwitch>(*this, switchId, ports, isTestMode());
    else
        chip = std::make_unique<VitesseSwitch>(*this, 0, ports, isTestMode());
    // Both flags are looked up only on Marvell, where they are registered.
    bool quiet = marvellChip && _args.isPresent("quiet");
    bool reset = marvellChip && _args.isPresent("resetStats");

    std::ostringstream out;
    for (unsigned port = first; port <= last; ++port) {
        ManagedSwitchPort* switchPort = chip->getPort(port);
        // Each port gets its own stream, so a failed read drops the whole block and leaves only
        // the timeout line.
        std::ostringstream block;
        block << _rule << "\n# " << (marvellChip ? "Marvell" : "Vitesse") << " Switch : Port " << std::setw(2) << port
              << "                                   #\n"
              << _rule << "\n";
        bool read = switchPort->dumpStatistics(block);
        block << _rule << "\n";
        if (!read) {
            out << "Status Timeout reached\n";
            setExitStatus(1);
            continue;
        }
        // With --quiet the block is built and then discarded, but a reset still runs.
        if (!quiet)
            out << block.str();
        if (reset && !switchPort->resetStatistics()) {
            out << "Status Timeout reached\n";
            setExitStatus(1);
        }
    }
    // Output comes only after every port has been read and reset.
    std::cout << out.str() << std::flush;
}
