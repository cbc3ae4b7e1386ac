#pragma once

// The FPGA's serial port for the Dante module: a 2048-byte register window, shared by the host's
// driver (SerialInterfaceFpga) and the simulator's model of the port.
struct DanteSerialRegisters {
    static constexpr const char* _sectionName = "DanteSerialInterfaceFpga";
    static constexpr unsigned _windowLength = 2048;

    static constexpr unsigned _transmitData = 0;
    static constexpr unsigned _control = 4;
    static constexpr unsigned _transmitStatus = 8;
    static constexpr unsigned _receiveFifo = 16;
    static constexpr unsigned _fifoStride = 4;
    static constexpr unsigned _fifoEntries = 508;

    // Control register: the baud-rate code in the low bits; this bit holds the FIFO in restart.
    static constexpr unsigned _fifoRestart = 0x100;
    static constexpr unsigned _baudCodeMask = 0xFF;
    // Transmit status while the previous byte is being sent.
    static constexpr unsigned _transmitBusy = 1;

    // Receive FIFO entry bits; the byte sits in bits 8 to 15.
    static constexpr unsigned _entryValid = 0x1;
    static constexpr unsigned _entryDataError = 0x2;
    static constexpr unsigned _entryFifoError = 0x4;
    static constexpr unsigned _entryByteShift = 8;

    static constexpr unsigned fifoEntryOffset(unsigned index) { return _receiveFifo + _fifoStride * index; }

    // The FPGA's code for a baud rate; -1 for a rate it does not know.
    static constexpr int baudCode(unsigned rate)
    {
        switch (rate) {
        case 57600: return 0;
        case 38400: return 1;
        case 115200: return 2;
        case 128000: return 3;
        case 31250: return 4;
        default: return -1;
        }
    }
};
