#pragma once

#include <string>

// Where the tag registers of each AES50 port lie: one section per port, in which Signalling
// finds its transmit and receive tags. Shared by the users of Signalling and the simulator.
struct Aes50TagLayout {
    static constexpr unsigned _ports = 8;
    static constexpr unsigned _firstAddress = 0x80040000;
    static constexpr unsigned _portStride = 0x1000;
    static constexpr unsigned _windowLength = 0x400;

    static std::string sectionName(unsigned port) { return "Aes50TagRegisters" + std::to_string(port); }
    static constexpr unsigned address(unsigned port) { return _firstAddress + port * _portStride; }
};
