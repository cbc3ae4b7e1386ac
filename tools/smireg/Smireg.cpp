/*
 * Implements the smireg service tool. It checks the switch id, device and register numbers and an
 * optional value. It then either writes one register through the multi-MDIO Marvell access or
 * prints a table of register reads. A time-out prints a notice and sets exit status 1; when
 * reading, the table goes on with the next register.
 */
#include "tools/smireg/Smireg.h"

#include "switch/MarvellMultiMdioManagementCommunications.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace {
const char* const _rule = "##############################";
}  // namespace

Smireg::Smireg(int argc, char** argv) : ServiceTool(argc, argv, "porttest")
{
    // Absent options take these defaults; run tells an explicit register or value apart from a
    // default with isPresent.
    _args.addArg('s', "switchId", "2", Args::Valued);
    _args.addArg('d', "deviceAddress", "0", Args::Valued);
    _args.addArg('r', "registerAddress", "0", Args::Valued);
    _args.addArg('v', "value", "0", Args::Valued);
}

void Smireg::displayUsage()
{
    std::cerr << "Usage : smireg\n"
              << "                       <-s #> Switch Id\n"
              << "                       <-d #> Device Address\n"
              << "                       <-r #> Register Address\n"
              << "                       [-v #] Value to Write, else Read\n";
}

void Smireg::run()
{
    // SMI addresses, devices and registers are five bits: a larger number would reach another.
    auto switchId = static_cast<unsigned short>(numberOption("switchId", 0, 31, "switch id"));
    MarvellManagementCommunications::MarvelRegisterValues values;
    values.deviceAddress = static_cast<uint16_t>(numberOption("deviceAddress", 0, 31, "device address"));
    values.registerAddress = static_cast<uint16_t>(numberOption("registerAddress", 0, 31, "register address"));
    // The value's presence, not its number, chooses writing, so -v 0 writes zero.
    bool writing = _args.isPresent("value");
    if (writing)
        values.value = static_cast<uint16_t>(numberOption("value", 10, 0xFFFF, "value"));

    MarvellMultiMdioManagementCommunications marvell(*this, switchId, isTestMode());
    std::ostringstream out;
    // Everything streamed after this is zero-filled hex unless switched to decimal, as the switch
    // id is.
    out << std::hex << std::setfill('0');
    if (writing) {
        if (!marvell.write(values)) {
            std::cout << "Status Timeout reached" << std::endl;
            setExitStatus(1);
            return;
        }
        // Unpadded hex: writing 10 to device 0x11, register 1 prints "Wrote a to 11 , 1".
        out << "Wrote " << values.value << " to " << values.deviceAddress << " , " << values.registerAddress;
        std::cout << out.str() << std::endl;
        return;
    }

    out << _rule << "\n# Switch Id " << std::dec << switchId << std::hex << "                #\n"
        << _rule << "\n# Device | Register | Value  #\n";
    // Only an explicit -r narrows the read to one register; without it registers 0 to 31 are read
    // in turn.
    bool one = _args.isPresent("registerAddress");
    unsigned first = one ? values.registerAddress : 0;
    unsigned last = one ? values.registerAddress : 31;
    for (unsigned reg = first; reg <= last; ++reg) {
        values.registerAddress = static_cast<uint16_t>(reg);
        if (!marvell.read(values)) {
            // The notice takes the register's place in the table and the exit status becomes 1,
            // but the other registers are still read.
            out << "Status Timeout reached\n";
            setExitStatus(1);
            continue;
        }
        out << "# 0x" << std::setw(4) << values.deviceAddress << " | 0x" << std::setw(4) << reg << "   | 0x"
            << std::setw(4) << values.value << " #\n";
    }
    out << _rule << "\n";
    // The whole table is printed at once after the loop.
    std::cout << out.str();
}
