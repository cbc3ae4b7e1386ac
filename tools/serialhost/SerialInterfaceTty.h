/*
 * Declares the tty-backed serial line. It owns one file descriptor, which is -1 while closed;
 * copying is deleted so that two objects never close the same descriptor.
 */
#pragma once

#include "tools/serialhost/SerialInterfaceBase.h"

#include <termios.h>

// A Linux serial device, raw, non-blocking.
class SerialInterfaceTty : public SerialInterfaceBase {
public:
    SerialInterfaceTty() = default;
    ~SerialInterfaceTty() override;
    SerialInterfaceTty(const SerialInterfaceTty&) = delete;
    SerialInterfaceTty& operator=(const SerialInterfaceTty&) = delete;

    int initialise() override;
    int sendByte(unsigned char byte) override;
    int receiveByte(unsigned char& byte) override;
    // The name takes effect at the next initialise, which reopens the device.
    void setDeviceFileName(const std::string& name) override { _deviceFileName = name; }

    static speed_t ttyGetBaudrate(unsigned rate);
    int flushPort();
    int drainPort();

private:
    void closeDevice();

    std::string _deviceFileName = "/dev/ttyS0";
    int _descriptor = -1;
};
