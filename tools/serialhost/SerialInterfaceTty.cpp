/*
 * Opens a Linux serial device in raw, non-blocking mode and moves bytes one at a time, each after
 * a 1 ms pause. initialise closes any open descriptor and reopens the device. It then sets both
 * speeds, flushes pending input and applies the settings, returning 1 on success or a distinct
 * negative code for the step that failed.
 */
#include "tools/serialhost/SerialInterfaceTty.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr std::chrono::milliseconds bytePause{1};
}

SerialInterfaceTty::~SerialInterfaceTty() { closeDevice(); }

void SerialInterfaceTty::closeDevice()
{
    if (_descriptor >= 0)
        close(_descriptor);
    _descriptor = -1;
}

int SerialInterfaceTty::initialise()
{
    closeDevice();
    // With O_NONBLOCK, and VMIN and VTIME at zero, read returns at once instead of waiting for a
    // byte.
    _descriptor = open(_deviceFileName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (_descriptor < 0) {
        std::printf("Can't open serial port %s.\n", _deviceFileName.c_str());
        // The codes run from -7 to -2, one for each step of setup that can fail.
        return -7;
    }
    termios settings{};
    tcgetattr(_descriptor, &settings);
    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    speed_t speed = ttyGetBaudrate(_baudRate);
    if (cfsetispeed(&settings, speed) != 0)
        return -5;
    if (cfsetospeed(&settings, speed) != 0)
        return -4;
    if (flushPort() != 1)
        return -3;
    if (tcsetattr(_descriptor, TCSANOW, &settings) != 0)
        return -2;
    std::printf("Serial port setup successful.\n");
    return 1;
}

int SerialInterfaceTty::sendByte(unsigned char byte)
{
    std::this_thread::sleep_for(bytePause);
    return write(_descriptor, &byte, 1) == 1 ? 1 : -1;
}

int SerialInterfaceTty::receiveByte(unsigned char& byte)
{
    std::this_thread::sleep_for(bytePause);
    return read(_descriptor, &byte, 1) == 1 ? 1 : -1;
}

speed_t SerialInterfaceTty::ttyGetBaudrate(unsigned rate)
{
    switch (rate) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    // Unlisted rates, including 115200 itself, get B115200.
    default: return B115200;
    }
}

// Discards input that has been received but not yet read; the -3 it returns on failure is the code
// initialise passes on.
int SerialInterfaceTty::flushPort() { return tcflush(_descriptor, TCIFLUSH) == 0 ? 1 : -3; }

int SerialInterfaceTty::drainPort() { return tcdrain(_descriptor) == 0 ? 1 : -1; }
