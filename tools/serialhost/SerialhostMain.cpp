/*
 * Implements the serialhost command. It parses one address argument, builds the host over the FPGA
 * port (the simulated unit's registers under a unit root in host builds), initialises it, then
 * sends five fixed requests in order, pausing before each and printing the outcome. A try with a
 * format prints the response text; the others print a plain success line. The exit code is 1 for
 * usage errors or failed initialisation, and 0 once the tries have run.
 */
#include "tools/serialhost/SerialhostMain.h"

#include "framework/SystemLoggerSingleton.h"
#include "tools/serialhost/Dante64SerialCommsHost.h"
#include "unit/UnitHardware.h"
#ifdef ZENTAR_HOST_BUILD
#include "framework/UnitRoot.h"
#endif

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

using namespace Dante64SerialCommsNamespace;

namespace Serialhost {

namespace {

void usage() { std::printf("Usage : serialhost <CM interface offset> \n"); }

struct Try {
    MessageType type;
    int argument;
    const char* successFormat; // with the text, or null for the plain line
};

// The order checks the module, reads the state, switches on, reads the software version, then
// switches off.
const Try tries[] = {
    {DanteCheckRequest, 0, "Succeded - Dante Check: %s\n"},
    {StateRequest, 0, nullptr},
    {SwitchRequest, 1, nullptr},
    {SoftwareVersionRequest, 0, "Succeded - Software version: %s\n"},
    {SwitchRequest, 0, nullptr},
};

} // namespace

bool parseAddress(const std::string& word, unsigned& address)
{
    // A leading digit is required because strtoull would accept a sign or leading whitespace.
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, hexadecimal after 0x and octal after a leading 0; for example, "010"
    // gives 8.
    unsigned long long value = std::strtoull(word.c_str(), &end, 0);
    // errno catches overflow of unsigned long long; the UINT_MAX check refuses values such as
    // 0x100000000.
    if (errno != 0 || end == nullptr || *end != '\0' || value > UINT_MAX)
        return false;
    address = static_cast<unsigned>(value);
    return true;
}

std::chrono::milliseconds tryPause()
{
    std::chrono::milliseconds pause{10000};
#ifdef ZENTAR_HOST_BUILD
    const char* text = std::getenv("ZENTAR_SERIALHOST_PAUSE_MS");
    unsigned shortened = 0;
    // Only values below 10000 shorten the pause; because parseAddress reads the value, hexadecimal
    // is accepted too.
    if (text != nullptr && parseAddress(text, shortened) && shortened < pause.count())
        pause = std::chrono::milliseconds(shortened);
#endif
    return pause;
}

int run(int argc, char** argv)
{
    SystemLoggerSingleton::Create("serialhost", true, 7, 0);
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage();
        return 0;
    }
    unsigned address = 0;
    if (argc != 2 || !parseAddress(argv[1], address)) {
        usage();
        return 1;
    }
    bool testMode = false;
#ifdef ZENTAR_HOST_BUILD
    // Under a unit root the registers are the simulated unit's, never the PC's memory.
    testMode = UnitRoot::isSet();
#endif
    UnitHardware::compose(testMode);
    Dante64SerialCommsHost host(address, testMode);
    int initialised = 0;
    // Mapping the section may throw; the failure is logged and then reported like a bad return
    // value.
    try {
        initialised = host.initialiseHardware();
    } catch (const std::exception& error) {
        SystemLoggerSingleton::Instance().error("serialhost: %s\n", error.what());
    }
    if (initialised != 1) {
        std::printf("Port initialisation failed!\n");
        return 1;
    }
    const std::chrono::milliseconds pause = tryPause();
    for (unsigned i = 0; i < sizeof tries / sizeof tries[0]; ++i) {
        std::this_thread::sleep_for(pause);
        std::printf("Try %u\n", i);
        std::fflush(stdout);
        // The argument is copied to a local int because sendRequest takes a non-const pointer,
        // which is read as the 32-bit argument.
        int argument = tries[i].argument;
        ValueType result = host.sendRequest(tries[i].type, &argument);
        if (result.status != 1)
            std::printf("Failed with error: %s\n", result.text.c_str());
        else if (tries[i].successFormat != nullptr)
            std::printf(tries[i].successFormat, result.text.c_str());
        else
            std::printf("Succeded\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace Serialhost
