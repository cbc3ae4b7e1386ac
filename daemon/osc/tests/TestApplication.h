#pragma once

#include "daemon/core/Zentar.h"

// A daemon application that is never started: what the OSC classes and the configuration
// manager keep a reference to.
class TestApplication : public Zentar {
public:
    TestApplication() : Zentar(1, arguments()) {}

private:
    static char** arguments()
    {
        static char name[] = "zentar";
        static char* argv[] = {name, nullptr};
        return argv;
    }
};
