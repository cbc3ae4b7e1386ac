/*
 * Reads or writes registers of the Vitesse switch through VitesseParallelCommunication, each
 * addressed by block, subblock and register. run parses the three addresses as hexadecimal. A
 * non-hexadecimal address prints its message to standard output with exit status 1, while one
 * wider than 16 bits raises ToolRefusal out of run. With --value it writes one register. Otherwise
 * it prints a table of one register, or of registers 0 to 254 of the subblock when -r is absent.
 */
#include "tools/vscreg/Vscreg.h"

#include "switch/VitesseParallelCommunication.h"
#include "tools/common/ToolNumber.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

// The system's own refusal texts end without a line end.
class AddressRefusal : public std::runtime_error {
public:
    // A separate type from ToolRefusal, so run catches only this kind and prints its text itself.
    explicit AddressRefusal(const std::string& text) : std::runtime_error(text) {}
};

const char* const _rule = "#############################################";

}  // namespace

Vscreg::Vscreg(int argc, char** argv) : ServiceTool(argc, argv, "porttest")
{
    _args.addArg('b', "block", "2", Args::Valued);
    _args.addArg('s', "subblock", "0", Args::Valued);
    _args.addArg('r', "registerAddress", "0", Args::Valued);
    _args.addArg('v', "value", "0", Args::Valued);
}

void Vscreg::displayUsage()
{
    std::cerr << "Usage : vscreg\n"
              << "                       <-b #> Block Address\n"
              << "                       <-s #> Subblock Address\n"
              << "                       <-r #> Register Address\n"
              << "                       [-v #] Value to Write, else Read\n";
}

uint16_t Vscreg::address(const std::string& name, const std::string& notHexadecimal)
{
    unsigned long value = 0;
    // Parsed with the full 32-bit maximum first, so a valid but large hexadecimal number gets the
    // width message rather than the not-hexadecimal one; "10000" parses to 0x10000 and is refused
    // as too wide.
    if (!ToolNumber::parse(_args.getValue(name), 16, 0xFFFFFFFFul, value))
        throw AddressRefusal(notHexadecimal);
    // A wider address would be cut into another register.
    if (value > 0xFFFF)
        throw ToolRefusal(name + " \"" + _args.getValue(name) + "\" is wider than 16 bits (0 to ffff)");
    return static_cast<uint16_t>(value);
}

void Vscreg::run()
{
    VitesseParallelCommunication::RegisterAddress where;
    try {
        where.block = address("block", "Block address not Hexadecimal");
        where.subblock = address("subblock", "subblock address not Hexadecimal");
        where.address = address("registerAddress", "registerAddress address not Hexadecimal");
    } catch (const AddressRefusal& refusal) {
        std::cout << refusal.what() << std::flush;
        setExitStatus(1);
        return;
    }
    uint32_t value = 0;
    bool writing = _args.isPresent("value");
    if (writing)
        value = static_cast<uint32_t>(numberOption("value", 16, 0xFFFFFFFFul, "value"));

    VitesseParallelCommunication vitesse(*this, isTestMode());
    std::ostringstream out;
    // hex and zero fill stay set for the whole stream, so the write message and every table field
    // print in hexadecimal; setw applies only to the next field.
    out << std::hex << std::setfill('0');
    if (writing) {
        if (!vitesse.write(where, value)) {
            std::cout << "Status Timeout reached" << std::endl;
            setExitStatus(1);
            return;
        }
        // Writing 0x12 to block 1, subblock 3, register 0 prints "Wrote 12 to 1 , 3 , 0", with no
        // 0x before the numbers.
        out << "Wrote " << value << " to " << where.block << " , " << where.subblock << " , " << where.address;
        std::cout << out.str() << std::endl;
        return;
    }

    out << _rule << "\n# Block  | Subblock | Address  | Value      #\n";
    // The default 0 for -r does not select a single register: without the option every register
    // from 0 to 254 is read.
    unsigned first = _args.isPresent("registerAddress") ? where.address : 0;
    unsigned last = _args.isPresent("registerAddress") ? where.address : 254;
    for (unsigned reg = first; reg <= last; ++reg) {
        where.address = static_cast<uint16_t>(reg);
        uint32_t read = 0;
        if (!vitesse.read(where, read)) {
            out << "Status Timeout reached\n";
            setExitStatus(1);
            // A failed read adds the timeout line and sets status 1, but the loop goes on to the
            // next register.
            continue;
        }
        out << "# 0x" << std::setw(4) << where.block << " | 0x" << std::setw(4) << where.subblock << "   | 0x"
            << std::setw(4) << reg << "   | 0x" << std::setw(8) << read << " #\n";
    }
    out << _rule << "\n";
    std::cout << out.str();
}
