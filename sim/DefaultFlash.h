#pragma once

#include <string>

// The simulated unit's flash as the boot loader lays it out: 8 MiB of NOR in 64 KiB erase
// blocks holding the boot loader, a kernel, the applications, the settings, RedBoot's
// configuration record and the FIS directory.
class DefaultFlash {
public:
    static constexpr unsigned _size = 0x800000;
    static constexpr unsigned _eraseSize = 0x10000;

    // A fresh flash in the unit root, replacing any it had.
    static void create(const std::string& root);
};
