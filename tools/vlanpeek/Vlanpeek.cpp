/*
 * Implements both vlanpeek and vscvlan in one class. The chip chosen at construction sets the tool
 * name, the usage text and which switch driver run builds. run checks --vlan first and then
 * creates the driver with test mode passed on. It prints either that VLAN or every id from 0 to
 * 4095 that the chip reports, each as a block with a port row over a value row. All output is
 * gathered in a string and written at the end.
 */
#include "tools/vlanpeek/Vlanpeek.h"

#include "switch/MarvellSwitch.h"
#include "switch/VitesseSwitch.h"
#include "tools/common/ToolNumber.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace {
const char* const _rule = "##############################################################";
// The number of VLAN ids scanned (0 to 4095), also passed as the maximum for --vlan.
constexpr unsigned _vlanIds = 4096;
}  // namespace

Vlanpeek::Vlanpeek(int argc, char** argv, Chip chip)
    : ServiceTool(argc, argv, chip == marvell ? "vlanpeek" : "vscvlan"), _chip(chip)
{
    _args.addArg('v', "vlan", "0", Args::Valued);
}

Vlanpeek::~Vlanpeek() = default;

void Vlanpeek::displayUsage()
{
    const char* indent = "                       ";
    std::cerr << "Usage : " << (_chip == marvell ? "vlanpeek" : "vscvlan") << "\n"
              << indent
              << "[--vlan #] Read specfic vlan configuration (Without this option it will show all used Vlans)\n";
    if (_chip != marvell)
        return;
    std::cerr << indent << "vlan configuration 0 : Port is Member of Vlan, egress unmodified\n"
              << indent << "vlan configuration 1 : Port is Member of Vlan, egress untagged\n"
              << indent << "vlan configuration 2 : Port is Member of Vlan, egress tagged\n"
              << indent << "vlan configuration 3 : Port is not a Member of Vlan, droppped of ingress not allowed to egress\n";
}

// Each column is two wide followed by " : ", so the port row and the value row line up; port 8
// with state 2 prints " 8 : " over " 2 : ".
void Vlanpeek::printBlock(unsigned vlan, const std::vector<std::pair<unsigned, unsigned>>& ports, std::ostream& out)
{
    out << "# Vlan " << std::setw(2) << vlan << "                                                    #\n" << _rule << "\n# Port";
    for (const auto& port : ports)
        out << std::setw(2) << port.first << " : ";
    out << "#\n#     ";
    for (const auto& port : ports)
        out << std::setw(2) << port.second << " : ";
    out << "#\n" << _rule << "\n";
}

bool Vlanpeek::printVlan(unsigned vlan, std::ostream& out)
{
    std::vector<std::pair<unsigned, unsigned>> ports;
    if (_chip == marvell) {
        // For Marvell, the VLAN's read command is issued and then each port's egress state is
        // read; a failure of either step means the VLAN is absent.
        auto& chip = static_cast<MarvellSwitch&>(*_switch);
        std::map<unsigned, MarvellSwitch::VtuEgressState> table;
        if (!chip.readVlanTableCommand(vlan) || !chip.readVlanTable(table))
            return false;
        for (const auto& port : table)
            ports.emplace_back(port.first, port.second);
    } else {
        auto& chip = static_cast<VitesseSwitch&>(*_switch);
        unsigned mask = 0;
        // For Vitesse, the mask holds one bit per port, bit n for port n; a mask of 0x1FF00 marks
        // ports 8 to 16 as members.
        if (!chip.readVlanMask(vlan, mask))
            return false;
        for (unsigned port = 0; port < chip.getNumberOfPorts(); ++port)
            ports.emplace_back(port, (mask >> port) & 1u);
    }
    printBlock(vlan, ports, out);
    return true;
}

void Vlanpeek::run()
{
    bool one = _args.isPresent("vlan");
    unsigned long vlan = 0;
    std::string text = _args.getValue("vlan");
    // The number is checked before any driver is created, so a bad value ends the tool with status
    // 1 and no chip access.
    if (one && !ToolNumber::parse(text, 10, _vlanIds, vlan)) {
        std::cerr << "Error in vlan number \"" << text << "\"" << std::endl;
        setExitStatus(1);
        return;
    }
    if (_chip == marvell)
        _switch = std::make_unique<MarvellSwitch>(*this, 2, 11, isTestMode());
    else
        _switch = std::make_unique<VitesseSwitch>(*this, 2, 24, isTestMode());

    std::ostringstream out;
    if (one) {
        if (!printVlan(static_cast<unsigned>(vlan), out))
            out << "Vlan " << text << " Not present\n";
    } else {
        // Ids the chip does not hold print nothing, because printVlan writes only on success.
        for (unsigned id = 0; id < _vlanIds; ++id)
            printVlan(id, out);
    }
    std::cout << out.str() << std::flush;
}
