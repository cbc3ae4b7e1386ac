/*
 * Parses the optional test-mode flag and register address, then composes the unit in the mode
 * chosen. It then maps the transceiver section at that address and reads its transmit and receive
 * power registers. Both powers are printed in mW and dBm to four decimals, and the receive line is
 * flagged when the power falls below the threshold.
 */
#include "tools/fibrediag/FibreDiagnostics.h"

#include "libhwmap/HardwareMapping.h"
#include "ports/FpgaRegisters.h"
#include "tools/common/ServiceTool.h"
#include "tools/common/ToolNumber.h"
#include "unit/UnitHardware.h"

#include <cmath>
#include <iomanip>

bool FibreDiagnostics::parse(const std::vector<std::string>& arguments)
{
    bool addressGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--testMode" || word == "-t") {
            if (i + 1 == arguments.size())
                return false;
            // A test-mode flag as the last word, with no value after it, is a usage error.
            _testMode = ServiceTool::isTestModeValue(arguments[++i]);
            continue;
        }
        // The address needs its "0x": without it the default would be used in silence.
        unsigned long address = 0;
        // At most one address is accepted. It must start with a lowercase "0x" (this check refuses
        // "0X", though ToolNumber accepts it), be no larger than 0xFFFFFFF0, and be a multiple of
        // 4.
        if (addressGiven || word.compare(0, 2, "0x") != 0 || !ToolNumber::parse(word, 16, 0xFFFFFFF0ul, address) ||
            address % 4 != 0)
            return false;
        _address = static_cast<unsigned>(address);
        addressGiven = true;
    }
    return true;
}

void FibreDiagnostics::printPower(std::ostream& out, const char* label, unsigned reading)
{
    // Readings count 10000 per mW. For example, a reading of 200 prints 0.0200 mW and -16.9897
    // dBm, and as received power it falls below the 0.025 threshold.
    double milliwatt = reading / 10000.0;
    out << label << milliwatt << " mW\t" << 10 * std::log10(milliwatt) << " dBm";
}

int FibreDiagnostics::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (!parse(arguments)) {
        err << "Usage : fibrediag [--testMode on] [0x<address of the power registers, default 0x20000080>]"
            << std::endl;
        return 1;
    }
    // Composing before the mapping lets test mode find the simulated transceiver's model.
    UnitHardware::compose(_testMode);
    HardwareMapping obj(FibreTransceiver::sectionName, _testMode);
    obj.map(_address, FibreTransceiver::length);
    unsigned tx = 0;
    unsigned rx = 0;
    obj.get(FibreTransceiver::txPower, tx);
    obj.get(FibreTransceiver::rxPower, rx);
    out << "Fiber Optic Analysis\n" << std::fixed << std::setprecision(4);
    printPower(out, "Tx: ", tx);
    out << "\n";
    printPower(out, "Rx: ", rx);
    if (rx / 10000.0 < rxThresholdMilliwatt)
        out << "\tERROR";
    out << std::endl;
    return 0;
}
