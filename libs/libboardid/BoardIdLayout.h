#pragma once

// The board-id GPIO port, and where the simulated board keeps its strap in test mode.
struct BoardIdLayout {
    static constexpr const char* _sectionName = "HARDWAREID";
    static constexpr unsigned _gpioAddress = 0x80840030;
    static constexpr unsigned _windowLength = 16;
    // Register offsets from the GPIO address.
    static constexpr unsigned _dataRegister = 0;
    static constexpr unsigned _directionRegister = 4;
    // Test mode: byte offset, from the start of the shared-memory object, of the word whose low 16
    // bits are the shift register's strapped inputs. The registers occupy bytes 0x30 to 0x3f.
    static constexpr unsigned _strapOffset = 0x800;
};
