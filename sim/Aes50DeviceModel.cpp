/*
 * Plays the far end of an AES50 signalling channel inside the unit's register reads. The model
 * keeps its own tag registers in a private mapping and runs a Signalling instance on them. Each
 * read of the unit's receive tag copies the unit's transmit tag byte in, steps the device once,
 * and writes the device's transmit byte into the register about to be read.
 */
#include "sim/Aes50DeviceModel.h"

#include "libsignalling/Aes50TagLayout.h"

#include <atomic>
#include <unistd.h>

using aes50::Signalling;

namespace {
std::string privateName(unsigned port)
{
    // The pid, port and counter together keep each model's name distinct, within a process and
    // across processes.
    static std::atomic<unsigned> counter{0};
    return "/ZENTAR_SIM_AES50_DEVICE." + std::to_string(getpid()) + "." + std::to_string(port) + "." +
           std::to_string(++counter);
}
} // namespace

Aes50DeviceModel::Aes50DeviceModel(unsigned port) : _port(port), _deviceRegisters(privateName(port), true)
{
    _deviceRegisters.map(0, Aes50TagLayout::_windowLength);
    _device = std::make_unique<Signalling>(_deviceRegisters, false);
}

void Aes50DeviceModel::beforeRead(HardwareMapping& section, unsigned offset)
{
    if (offset != Signalling::_receiveTagOffset)
        return;
    unsigned base = section.getOffsetInPage();
    unsigned unitTransmit = 0;
    section.peek(base + Signalling::_transmitTagOffset, unitTransmit);
    // Only the top byte carries the tag.
    _deviceRegisters.set(Signalling::_receiveTagOffset, unitTransmit & 0xFF000000u);

    Aes50DeviceState::Message toSend = _state.getMessageToSend(_port);
    // The device is given new text only when the shared sequence changes, not on every step.
    if (toSend.sequence != _sentSequence) {
        _device->setMessage(toSend.bytes.data(), unsigned(toSend.bytes.size()));
        _sentSequence = toSend.sequence;
    }
    _device->doSignelling();
    if (_device->hasMessage()) {
        char bytes[Signalling::_maximumMessageLength];
        unsigned length = _device->getMessage(bytes);
        _state.setReceivedMessage(_port, std::string(bytes, length));
    }

    unsigned deviceTransmit = 0;
    _deviceRegisters.get(Signalling::_transmitTagOffset, deviceTransmit);
    unsigned unitReceive = 0;
    section.peek(base + offset, unitReceive);
    // Keeps the low 24 bits of the unit's receive register and replaces only the tag byte.
    section.poke(base + offset, (unitReceive & 0x00FFFFFFu) | (deviceTransmit & 0xFF000000u));
}
