/*
 * Drives the FPGA UART through a mapped register section. initialise maps the window, zeroes the
 * transmit and control registers, empties the receive FIFO and writes the baud code. Sending polls
 * the busy status before writing each byte. Receiving reads the FIFO entry at the current index;
 * each consumed entry, whether a byte or an error, is zeroed and the index advances, and the FIFO
 * restarts after its last entry. Reads return nothing until the section is mapped.
 */
#include "tools/serialhost/SerialInterfaceFpga.h"

#include "framework/SystemLoggerSingleton.h"
#include "tools/serialhost/DanteSerialRegisters.h"

#include <cstdio>
#include <thread>

using R = DanteSerialRegisters;

SerialInterfaceFpga::SerialInterfaceFpga(unsigned physicalAddress, bool testMode)
    : _section(R::_sectionName, SystemLoggerSingleton::Instance(), testMode), _physicalAddress(physicalAddress)
{
}

int SerialInterfaceFpga::initialise()
{
    _section.map(_physicalAddress, R::_windowLength);
    _section.set(R::_transmitData, 0);
    _section.set(R::_control, 0);
    // The FIFO restart comes before the baud write because writeBaudRate replaces the whole
    // control register, so the restart bit is left cleared.
    restartRxFifo();
    writeBaudRate(_baudRate);
    return 1;
}

void SerialInterfaceFpga::writeBaudRate(unsigned rate)
{
    int code = R::baudCode(rate);
    if (code < 0) {
        std::printf("Unrecognised baud rate setting for FPGA\nSetting to 115200");
        std::fflush(stdout);
        // An unknown rate such as 9600 gives -1, so code 2 (115200) is written instead.
        code = R::baudCode(115200);
    }
    _section.set(R::_control, unsigned(code));
}

int SerialInterfaceFpga::sendByte(unsigned char byte)
{
    bool idle = false;
    // Up to 200 polls 5 ms apart, about one second in all; each poll sleeps before it reads.
    for (unsigned poll = 0; poll < _busyPolls && !idle; ++poll) {
        std::this_thread::sleep_for(_busyPollPause);
        // The status is preset to busy, so a read that fills nothing counts as still busy.
        unsigned status = R::_transmitBusy;
        _section.get(R::_transmitStatus, status);
        idle = status != R::_transmitBusy;
    }
    if (!idle) {
        std::printf("FpgaSerialInterface::sendByte(): Timeout waiting for last byte transmission\n");
        std::fflush(stdout);
        return -1;
    }
    _section.set(R::_transmitData, byte);
    return 1;
}

int SerialInterfaceFpga::receiveByte(unsigned char& byte)
{
    // An unmapped section reads nothing: the host runs before initialise.
    unsigned entry = 0;
    if (!_section.get(R::fifoEntryOffset(_fifoIndex), entry))
        return 0;
    int result = 0;
    if (entry & R::_entryDataError) {
        std::printf("Error: FpgaSerialInterface::receiveByte()\nData error has occurred at index %ld\n", long(_fifoIndex));
        result = -1;
    } else if (entry & R::_entryFifoError) {
        std::printf("Error: FpgaSerialInterface::receiveByte()\nFifo error has occurred at index %ld\n", long(_fifoIndex));
        result = -1;
    } else if (entry & R::_entryValid) {
        byte = static_cast<unsigned char>((entry >> R::_entryByteShift) & 0xFF);
        result = 1;
    }
    if (result < 0)
        std::fflush(stdout);
    // Errors advance the FIFO as well as bytes, so a bad entry is not read again; an empty entry
    // stays put for the next poll.
    if (result != 0)
        incrementFifo();
    return result;
}

void SerialInterfaceFpga::incrementFifo()
{
    // Zeroing clears the consumed entry's valid and error bits.
    _section.set(R::fifoEntryOffset(_fifoIndex), 0);
    // At the last entry (507) the whole FIFO is cleared and restarted at index 0 rather than just
    // wrapping the index.
    if (_fifoIndex == R::_fifoEntries - 1)
        restartRxFifo();
    else
        ++_fifoIndex;
}

void SerialInterfaceFpga::setControlBits(unsigned bits, bool on)
{
    unsigned control = 0;
    _section.get(R::_control, control);
    // A read-modify-write keeps the baud code while one bit is set or cleared.
    _section.set(R::_control, on ? (control | bits) : (control & ~bits));
}

void SerialInterfaceFpga::restartRxFifo()
{
    setControlBits(R::_fifoRestart, true);
    // The entries are zeroed while the restart bit is held.
    for (unsigned i = 0; i < R::_fifoEntries; ++i)
        _section.set(R::fifoEntryOffset(i), 0);
    _fifoIndex = 0;
    setControlBits(R::_fifoRestart, false);
}
