#pragma once

#include <ostream>
#include <string>
#include <vector>

// Prints the optical transmit and receive power of the snake's fibre transceiver. Its one
// argument is the physical address of the power registers ("0x..."); "--testMode on" reads the
// simulated unit's transceiver.
class FibreDiagnostics {
public:
    // Below this the received light is too weak for a sound link.
    static constexpr double rxThresholdMilliwatt = 0.025;
    static constexpr unsigned defaultAddress = 0x20000080;

    // The exit status.
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

private:
    bool parse(const std::vector<std::string>& arguments);
    static void printPower(std::ostream& out, const char* label, unsigned reading);

    bool _testMode = false;
    unsigned _address = defaultAddress;
};
