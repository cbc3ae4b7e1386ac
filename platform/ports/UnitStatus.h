#pragma once

#include <cstdint>
#include <string>

// What the unit is doing now, as its audio manager last read it from the FPGA and showed it on
// the front panel: a copy, so a reader on another thread never touches a register.
struct UnitStatus {
    enum SnakeState { snakeNoSync = 0, snakeSynced = 1, snakeStable = 2 };

    uint32_t localData = 0;    // bit n: this unit's AES50 port n+1 has its data link
    uint32_t localAudio = 0;   // bit n: this unit's AES50 port n+1 has audio
    uint32_t remoteData = 0;   // the same for the unit at the far end of the snake
    uint32_t remoteAudio = 0;
    SnakeState snakeState = snakeNoSync;
    int32_t snakeSource = 0;  // AudioConfiguration::SnakeSource in use
    int32_t fibreMode = 0;    // FpgaFibreModule::FibreMode of the snake's module
    int32_t clockSource = 0;  // AudioConfiguration::ClockSource in use
    unsigned syncPort = 0;    // the AES50 port the clock follows, 1 to 8; 0 for none
    int32_t sampleRate = 0;
    std::string lcdLine1;
    std::string lcdLine2;
};

// Whoever can tell the unit's status; the daemon's control server asks it for each status read.
class UnitStatusSource {
public:
    virtual ~UnitStatusSource() = default;
    virtual UnitStatus getUnitStatus() const = 0;
};
