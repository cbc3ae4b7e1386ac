/*
 * Reads or writes the registers of a PHY over the CPU's MDIO bus. The constructor appends
 * --logLevel error to the arguments before the base tool parses them. Without --write, run prints
 * all 32 registers of the PHY in hex, sixteen to a row. With --write and --register it writes the
 * value, reads the register back and prints it. A failed bus access prints a timeout line and sets
 * exit status 1.
 */
#include "tools/phypoke/Phypoke.h"

#include "switch/CpuMdioBus.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

// The program's own words and the two that keep its log to errors.
std::vector<char*> withErrorLogLevel(int argc, char** argv)
{
    // The arrays are static so that the pointers pushed into the vector stay valid after the
    // function returns.
    static char logLevel[] = "--logLevel";
    static char error[] = "error";
    std::vector<char*> words(argv, argv + argc);
    words.push_back(logLevel);
    words.push_back(error);
    return words;
}

}  // namespace

// argc + 2 counts the two appended words. The temporary vector lives until the end of this full
// expression, which covers the base constructor call.
Phypoke::Phypoke(int argc, char** argv) : ServiceTool(argc + 2, withErrorLogLevel(argc, argv).data(), "phypoke")
{
    _args.addArg('p', "phyId", "0", Args::Valued);
    _args.addArg('r', "register", "", Args::Valued);
    _args.addArg('w', "write", "", Args::Valued);
}

void Phypoke::displayUsage()
{
    std::cerr << "usgage : \n"
              << "--phyId <SMI Address> \n"
              << "--write [value to write] \n"
              << "--register [register to write to]\n"
              << "--help    Displays me\n";
}

void Phypoke::run()
{
    // PHY address is read in base 10, at most 31, and defaults to 0.
    unsigned phy = static_cast<unsigned>(numberOption("phyId", 10, 31, "PHY address"));
    bool writing = _args.isPresent("write");
    // Without a register a write would go to register 0, the PHY's control register: a reset.
    if (writing && !_args.isPresent("register"))
        throw ToolRefusal("--write needs --register: the register to write to");
    unsigned reg = 0;
    unsigned long value = 0;
    if (writing) {
        // Register 0 to 31 and a 16-bit value, both read only when writing.
        reg = static_cast<unsigned>(numberOption("register", 10, 31, "register"));
        value = numberOption("write", 10, 0xFFFF, "value");
    }

    CpuMdioBus miiAccess(*this, isTestMode());
    std::ostringstream out;
    if (!writing) {
        out << std::string(20, '#') << "\n SMI Address:" << phy << "\n" << std::string(20, '#') << "\n";
        out << std::hex << std::setfill('0');
        for (unsigned reg = 0; reg < 32; ++reg) {
            if (reg % 16 == 0)
                out << (reg ? "\n" : "") << std::setw(2) << reg << ":";
            unsigned read = 0;
            // The first read that times out ends the dump, and the rows gathered so far are
            // printed first.
            if (!miiAccess.read(phy, reg, read)) {
                std::cout << out.str() << "\nStatus Timeout reached" << std::endl;
                setExitStatus(1);
                return;
            }
            out << " " << std::setw(4) << read;
        }
        std::cout << out.str() << std::endl;
        return;
    }

    // Echoes the register exactly as typed, before any bus access.
    std::cout << "Register : " << _args.getValue("register") << std::endl;
    unsigned read = 0;
    // The read-back happens only if the write succeeded; either failure gives the same timeout
    // line.
    if (!miiAccess.write(phy, reg, static_cast<unsigned>(value)) || !miiAccess.read(phy, reg, read)) {
        std::cout << "Status Timeout reached" << std::endl;
        setExitStatus(1);
        return;
    }
    // Register is printed in decimal and the value in hex, and decimal output is then restored.
    std::cout << "PhyId : " << phy << "\nRegister : " << reg << "\nValue : " << std::hex << read << std::dec
              << std::endl;
}
