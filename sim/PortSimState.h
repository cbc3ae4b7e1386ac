#pragma once

#include <cstdint>
#include <mutex>

// What the simulated FPGA port sets and switch chips hold: the state a person sets with unitsim
// (links, partner, fibre mode, button) and what the unit last wrote, mirrored for show. It lives
// in its own shared-memory object, which the daemon never creates or removes, so it outlives
// the daemon's sections and a restart of the daemon.
struct PortSimState {
    static constexpr uint32_t magicValue = 0x5A504F32;  // "ZPO2"
    static constexpr const char* sharedMemoryName = "/ZENTAR_SIM_PORTS";

    struct Fpga {
        // Set with unitsim.
        uint32_t aes50DataUp;   // bit n: AES50 port n's data link is up
        uint32_t aes50AudioUp;  // bit n: and its audio link
        uint32_t ingressOctet[8];
        uint32_t snakeGood;
        uint32_t snakeStable;
        uint32_t partnerClockCode;  // as the FPGA codes it: 1 internal, 2 snake, 4 aes50
        uint32_t partnerSyncPort;
        uint32_t partnerDataUp;
        uint32_t partnerAudioUp;
        uint32_t fibreMode;
        uint32_t resetButton;
        // Written by the unit.
        uint32_t setControl;
        uint32_t setSampleRate;
        uint32_t setClockControl;
        uint32_t setSyncControl;
        uint32_t portControl[8];
        uint32_t egressOctet[8];
        uint32_t snakeControl;
        uint32_t snakeClockSelect;
        uint32_t snakeSampleRate;
        uint32_t snakeStrandSlavePort;
        uint32_t snakePllMode;
    };

    struct Switches {
        uint16_t marvell[32][32];  // device, register
        struct VtuEntry {
            uint16_t valid;
            uint16_t data[3];
        } vtu[4096];
        uint16_t marvellSmiData;
        uint16_t marvellCapturedPort;
        uint32_t marvellCounters[11][32];
        uint16_t marvellPhys[32][32];
        uint16_t mdioPhys[32][32];
        uint32_t vitessePorts[24][0x50];
        uint32_t vitesseVlans[4096];
        uint32_t vitesseVlanIndex;
        uint32_t vitesseMiimData;
        uint16_t vitessePhys[32][32];
        // Vitesse registers the model does not interpret, by block, subblock and register.
        uint32_t vitesseRegisters[8][32][256];
        // Set with unitsim: a stalled management path never clears its busy bit.
        uint32_t stallVitesse;
        uint32_t stallMarvell;
        uint32_t stallMii;
        // Vitesse ports whose MAC configuration the unit wrote, for show.
        uint32_t vitesseMacWritten;
    };

    // The snake's fibre transceiver: its power registers, in tenths of a microwatt.
    struct Fibre {
        uint32_t txPower;
        uint32_t rxPower;
    };

    uint32_t magic;
    Fpga fpga;
    Switches switches;
    Fibre fibre;

    // Links down, partner internal on port 0, single-mode fibre, button up, empty chips.
    void reset();

    // The process's view of the object, created (and reset) on first use if it does not exist.
    static PortSimState& instance();
    // Serialises the models of one process.
    static std::mutex& mutex();
};
