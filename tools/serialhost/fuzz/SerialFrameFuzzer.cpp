/*
 * Fuzzes frame reception. The input is fed in as the serial line, and scanSerialInput is called
 * until every byte is consumed, trapping on any reported frame that breaks the length and end-byte
 * checks. The frame gap is zero, so an unfinished frame is dropped at once instead of waiting.
 */
#include "tools/serialhost/Dante64SerialComms.h"

#include <cstddef>
#include <cstdint>

namespace {

// A line that delivers the input once, then nothing.
class InputLine : public SerialInterfaceBase {
public:
    InputLine(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    int initialise() override { return 1; }
    int sendByte(unsigned char) override { return 1; }
    int receiveByte(unsigned char& byte) override
    {
        if (_position >= _size)
            return 0;
        byte = _data[_position++];
        return 1;
    }
    void setDeviceFileName(const std::string&) override {}
    bool exhausted() const { return _position >= _size; }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _position = 0;
};

class Receiver : public Dante64SerialComms {
public:
    Receiver(const uint8_t* data, size_t size) : Dante64SerialComms(std::make_unique<InputLine>(data, size))
    {
        setFrameGap(std::chrono::milliseconds(0));
    }
    void processRxComms() override {}
    // The cast holds because the constructor always gives the base an InputLine.
    bool exhausted() const { return static_cast<const InputLine&>(*_interface).exhausted(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Receiver receiver(data, size);
    // Each call takes a frame, drops a bad one or finds no start; the loop ends once all input has
    // been read.
    while (!receiver.exhausted()) {
        int length = receiver.scanSerialInput();
        // A reported frame must be 11 to 512 bytes long and end with the end byte 0x7C; anything
        // else traps.
        if (length > 0 && (length < 11 || length > 512 || receiver.getReceiveBuffer()[length - 1] != 0x7C))
            __builtin_trap();
    }
    return 0;
}
