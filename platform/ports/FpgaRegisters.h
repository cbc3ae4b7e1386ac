#pragma once

#include <string>

// Register maps of the FPGA's AES50 port sets and snake port set, shared by the port classes and
// the simulator's models. Offsets are bytes from the start of each section; every register is
// 32 bits. The AES50 port-set registers 0x0C, 0x30 and 0x38 and the snake port-set registers 8
// and 64 are read and written by the daemon's own port-set classes too.

// An AES50 port set: the FPGA block that moves audio between eight AES50 ports and the snake.
namespace Aes50PortSetRegisters {
inline std::string sectionName(unsigned set) { return "AES50_PORTS_" + std::to_string(set); }
constexpr unsigned control = 0x00;
constexpr unsigned controlReset = 1u << 0;  // holds every port of the set in reset
constexpr unsigned status = 0x04;
constexpr unsigned statusResetBusy = 1u << 0;  // the reset sequence has not finished
constexpr unsigned sampleRate = 0x08;
constexpr unsigned sampleRate96k = 1u << 0;  // clear: 48 kHz
constexpr unsigned localStatus = 0x0C;       // bits 0-7 audio, 8-15 data (aux), active low
constexpr unsigned clockControl = 0x10;
constexpr unsigned clockSlavePortMask = 7u;  // the port the clock follows
constexpr unsigned clockStrandSlave = 1u << 31;
constexpr unsigned remoteStatus = 0x30;  // bits 0-7 audio, 8-15 aux (active low), 16-18 sync port,
                                         // 20-22 clock source code
constexpr unsigned remoteSyncPortShift = 16;
constexpr unsigned remoteClockSourceShift = 20;
constexpr unsigned syncControl = 0x38;  // bits 0-7 hunt group, 28-30 local sync port, 31 auto hunt
constexpr unsigned syncGroupMask = 0xFFu;
constexpr unsigned localSyncPortShift = 28;
constexpr unsigned autoHuntEnable = 1u << 31;
constexpr unsigned length = 0x100;
}  // namespace Aes50PortSetRegisters

// One AES50 port of a set.
namespace Aes50PortRegisters {
inline std::string sectionName(unsigned port) { return "PAIR_STRAND_" + std::to_string(port) + "_ACCESS"; }
constexpr unsigned control = 0x00;
constexpr unsigned controlEnable = 1u << 0;
constexpr unsigned controlMute = 1u << 1;
constexpr unsigned status = 0x04;
constexpr unsigned statusDataLinkGood = 1u << 0;
constexpr unsigned statusAudioLinkGood = 1u << 1;
constexpr unsigned clockRate = 0x08;      // measured, in Hz
constexpr unsigned ingressOctet = 0x0C;   // bits 0-7: AES50 signalling byte received
constexpr unsigned egressOctet = 0x10;    // bits 0-7: AES50 signalling byte sent
constexpr unsigned length = 0x40;
}  // namespace Aes50PortRegisters

// The snake port set: the clock generator, the transceivers and the front-panel buttons.
namespace SnakePortSetRegisters {
inline std::string sectionName(unsigned set) { return "SNAKE_PORTS_" + std::to_string(set); }
constexpr unsigned control = 0x00;
constexpr unsigned controlTransceiverReset = 1u << 0;
constexpr unsigned controlGlobalMute = 1u << 1;
constexpr unsigned controlForceInternalClock = 1u << 2;
constexpr unsigned controlClockEnable = 1u << 3;  // the clock control block runs
constexpr unsigned status = 0x04;
constexpr unsigned statusPllLocked = 1u << 0;
constexpr unsigned clockSelect = 0x08;
enum ClockSelect : unsigned {
    clockMaster = 0,
    clockStrandSlave = 1,
    clockWordClockSlave = 2,
    clockAes3 = 3,
    clockIoCardAes50 = 4,
    clockIoCardCmModule = 5,
    clockTorusSlave = 7,
};
constexpr unsigned sampleRate = 0x0C;
constexpr unsigned sampleRate96k = 1u << 0;
constexpr unsigned strandSlavePort = 0x10;  // bits 0-2: the AES50 port the clock follows
constexpr unsigned buttons = 0x40;
constexpr unsigned resetButtonPressed = 1u << 30;
constexpr unsigned length = 0x100;
}  // namespace SnakePortSetRegisters

// One snake port: its transceiver, PLL and fibre module.
namespace SnakePortRegisters {
inline std::string sectionName(unsigned port) { return "TORUS_" + std::to_string(port) + "_ACCESS"; }
constexpr unsigned status = 0x00;
constexpr unsigned statusLinkGood = 1u << 0;    // audio sync on the snake
constexpr unsigned statusLinkStable = 1u << 1;  // and it has held
constexpr unsigned pllMode = 0x04;
enum PllMode : unsigned { pllOptical = 0, pllCopper = 1 };
constexpr unsigned fibreMode = 0x08;  // the fibre module's mode: 1 single-mode, 2 multi-mode
constexpr unsigned length = 0x40;
}  // namespace SnakePortRegisters

// The snake's fibre transceiver: its optical power registers, in tenths of a microwatt.
namespace FibreTransceiver {
constexpr const char* sectionName = "obj";
constexpr unsigned physicalAddress = 0x20000080;
constexpr unsigned length = 16;
constexpr unsigned txPower = 8;
constexpr unsigned rxPower = 12;
}  // namespace FibreTransceiver
