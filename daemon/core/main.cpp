#include "daemon/core/Zentar.h"
#include "framework/Mutex.h"

#include <iostream>
#include <memory>
#include <stdexcept>

// Builds the Zentar application and runs it, turning an exception from either phase into a logged
// message and exit status 1.
int main(int argc, char** argv)
{
    std::clog << "Zentar Starting" << std::endl;
    std::unique_ptr<Zentar> zentar;
    try {
        zentar = std::make_unique<Zentar>(argc, argv);
    } catch (const MutexException& error) {
        std::clog << "Zentar::run Caught " << error.what() << std::endl;
    } catch (const std::runtime_error& error) {
        std::clog << "Caught runtime error: " << error.what() << std::endl;
    } catch (const std::exception& error) {
        std::clog << "Zentar::run Caught std::runtime_error& " << error.what() << std::endl;
    }
    // Construction failed, so there is no application to log through; the message goes to
    // std::clog and the status is 1.
    if (!zentar) {
        std::clog << "Zentar Done" << std::endl;
        return 1;
    }

    int status = 0;
    try {
        zentar->start(1.0, 0.01);
        zentar->notice("zentar exiting successfully\n");
    } catch (const MutexException& error) {
        // From here on errors go through the application's own log, and every caught exception
        // sets status 1.
        zentar->error("Zentar::run Caught MutexException& %s\n", error.what());
        status = 1;
    } catch (const std::runtime_error& error) {
        zentar->error("Zentar::run Caught std::runtime_error& %s\n", error.what());
        status = 1;
    } catch (const std::exception& error) {
        zentar->error("Zentar::run Caught std::runtime_error& %s\n", error.what());
        status = 1;
    }
    // Destroying the application here lets its teardown run and log before the final "Zentar Done"
    // line.
    zentar.reset();
    std::clog << "Zentar Done" << std::endl;
    return status;
}
