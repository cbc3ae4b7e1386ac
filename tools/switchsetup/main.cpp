#include "tools/switchsetup/StaticSwitchSetup.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <syslog.h>

// Builds and starts the switch setup application and turns each error it catches into exit status
// 1.
int main(int argc, char** argv)
{
    std::unique_ptr<StaticSwitchSetup> setup;
    // Construction failures are caught on their own because setup is still null there, so the
    // foreground check below cannot run.
    try {
        setup = std::make_unique<StaticSwitchSetup>(argc, argv);
    } catch (const std::runtime_error& error) {
        std::clog << "Caught runtime error: " << error.what() << std::endl;
        return 1;
    }
    try {
        setup->start(1.0, 0.5);
        setup->notice("switchsetup exiting successfully\n");
        return 0;
    } catch (const ArgsError&) {
        return 1;  // the framework has said why
    } catch (const std::runtime_error& error) {
        // In the foreground the error goes to the terminal, otherwise to syslog.
        if (setup->isInTheForeground())
            std::clog << "Caught runtime error: " << error.what() << std::endl;
        else
            syslog(LOG_ERR, "Caught runtime error:%s\n", error.what());
        return 1;
    }
}
