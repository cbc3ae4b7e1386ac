#include "framework/UnitRoot.h"
#include "process/ShellCommand.h"
#include "unit/UnitHardware.h"
#include "updater/Updater.h"

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {
// The web server must come back even when the command line itself was refused; only test mode
// keeps it from reaching the unit's init script.
bool testModeAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string value;
        if (word.rfind("--testMode=", 0) == 0)
            value = word.substr(11);
        else if ((word == "--testMode" || word == "-t") && i + 1 < argc)
            value = argv[i + 1];
        if (Updater::isTestModeValue(value))
            return true;
    }
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    // The simulated unit's display answers register writes in this process.
    UnitHardware::compose(UnitRoot::isSet() || testModeAsked(argc, argv));
    try {
        Updater updater(argc, argv);
    } catch (const std::exception& failure) {
        std::clog << "main() Caught runtime error: " << failure.what() << std::endl;
        ShellCommand(testModeAsked(argc, argv)).run("/etc/init.d/S45httpd restart");
        return 1;
    }
    return 0;
}
