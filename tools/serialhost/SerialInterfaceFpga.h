#pragma once

#include "libhwmap/MappedSection.h"
#include "tools/serialhost/SerialInterfaceBase.h"

#include <chrono>

// The FPGA's UART for the Dante module: a transmit register with a busy flag and a 508-entry
// receive FIFO, in a register window at a physical address.
class SerialInterfaceFpga : public SerialInterfaceBase {
public:
    SerialInterfaceFpga(unsigned physicalAddress, bool testMode);

    int initialise() override;
    int sendByte(unsigned char byte) override;
    int receiveByte(unsigned char& byte) override;
    void setDeviceFileName(const std::string&) override {}

    void writeBaudRate(unsigned rate);
    void restartRxFifo();
    unsigned getFifoIndex() const { return _fifoIndex; }

private:
    static constexpr unsigned _busyPolls = 200;
    static constexpr std::chrono::milliseconds _busyPollPause{5};

    void incrementFifo();
    void setControlBits(unsigned bits, bool on);

    MappedSection _section;
    unsigned _physicalAddress;
    unsigned _fifoIndex = 0;
};
