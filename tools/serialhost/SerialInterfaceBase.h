#pragma once

#include <string>

// A byte-level serial line. sendByte and receiveByte return 1 for one byte moved, 0 for nothing
// (receive only) and -1 for an error.
class SerialInterfaceBase {
public:
    static constexpr unsigned _defaultBaudRate = 115200;

    virtual ~SerialInterfaceBase() = default;
    virtual int initialise() = 0;
    virtual int sendByte(unsigned char byte) = 0;
    virtual int receiveByte(unsigned char& byte) = 0;
    virtual void setDeviceFileName(const std::string& name) = 0;

protected:
    unsigned _baudRate = _defaultBaudRate;
};
