#pragma once

#include "libhwmap/HardwareMapping.h"
#include "libhwmap/RegisterModel.h"
#include "libsignalling/Signalling.h"
#include "sim/Aes50DeviceState.h"

#include <memory>

// The device plugged into an AES50 port: the other end of the signalling channel. Each read of
// the port's receive tag lets the device take one step against what the unit transmits; it
// sends the message a person set with unitsim over and over and publishes each message it
// receives.
class Aes50DeviceModel : public RegisterModel {
public:
    explicit Aes50DeviceModel(unsigned port);

    void beforeRead(HardwareMapping& section, unsigned offset) override;

private:
    unsigned _port;
    Aes50DeviceState _state;
    // The device's own tag registers, private to this process.
    HardwareMapping _deviceRegisters;
    std::unique_ptr<aes50::Signalling> _device;
    unsigned _sentSequence = 0;
};
