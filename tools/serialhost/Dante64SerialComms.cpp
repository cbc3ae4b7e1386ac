/*
 * Frames, checks and moves messages over a serial interface one byte at a time. constructMessage
 * builds a frame in the transmit buffer: start byte, 32-bit type, 16-bit length, payload, a
 * CRC-16, then the end byte. processTxComms sends that buffer byte by byte when _txPending is set,
 * then clears it. scanSerialInput reads the header first to learn the length, then the rest of the
 * frame, and checks the end byte and CRC. Multi-byte fields are little-endian, and the position
 * helpers drop writes and return zero for reads at or past _bufferSize.
 */
#include "tools/serialhost/Dante64SerialComms.h"

#include <cstring>
#include <thread>

namespace {
// A poll that finds nothing waits this long before the next, so that waiting costs no core.
constexpr std::chrono::microseconds idlePoll{200};
}

// Takes ownership of the serial interface.
Dante64SerialComms::Dante64SerialComms(std::unique_ptr<SerialInterfaceBase> interface)
    : _interface(std::move(interface))
{
}

Dante64SerialComms::~Dante64SerialComms() = default;

unsigned short Dante64SerialComms::generateCRC16(const unsigned char* data, unsigned short length)
{
    // A null pointer gives 0. An empty buffer shifts in only the sixteen zero bits, which leave
    // the register at 0, so it also gives 0.
    if (data == nullptr)
        return 0;
    // Each data bit, least significant first, goes into the low end of the register; 0x8005 is
    // applied when a 1 falls out of the top. Sixteen zero bits flush it; the result is reversed.
    unsigned crc = 0;
    auto shiftIn = [&crc](unsigned bit) {
        bool out = crc & 0x8000;
        crc = ((crc << 1) | bit) & 0xFFFF;
        if (out)
            crc ^= 0x8005;
    };
    for (unsigned short i = 0; i < length; ++i)
        for (unsigned bit = 0; bit < 8; ++bit)
            shiftIn((data[i] >> bit) & 1);
    for (unsigned bit = 0; bit < 16; ++bit)
        shiftIn(0);
    // Mirrors the 16 bits, so 0x0001 becomes 0x8000.
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 16; ++bit)
        if (crc & (1u << bit))
            reversed |= 1u << (15 - bit);
    return static_cast<unsigned short>(reversed);
}

bool Dante64SerialComms::constructMessage(unsigned type, const void* argument, unsigned length)
{
    // Text responses may carry any length up to the maximum, including none. Every other type
    // needs at least 4 bytes, but only one 32-bit value is copied in, and any further payload
    // bytes stay zero.
    if (length > _maximumPayload)
        return false;
    bool text = type == Dante64SerialCommsNamespace::TextResponse;
    if (text && argument == nullptr && length != 0)
        return false;
    if (!text && length < 4)
        return false;
    // Clearing first leaves unused payload bytes zero; they are covered by the CRC and sent.
    std::memset(_txBuffer, 0, sizeof _txBuffer);
    writeByteAtPos(0, _startByte);
    writeIntAtPos(_typeOffset, type);
    writeShortAtPos(_lengthOffset, static_cast<std::uint16_t>(length));
    if (text) {
        if (length != 0)
            std::memcpy(_txBuffer + _payloadOffset, argument, length);
    } else {
        std::uint32_t value = 0;
        if (argument != nullptr)
            std::memcpy(&value, argument, sizeof value);
        writeIntAtPos(_payloadOffset, value);
    }
    // The CRC sits right after the payload and covers 6 + length bytes from the type field on: the
    // 4-byte type, the 2-byte length and the payload.
    writeShortAtPos(_payloadOffset + length,
                    generateCRC16(_txBuffer + _typeOffset, static_cast<unsigned short>(6 + length)));
    writeByteAtPos(_payloadOffset + length + 2, _endByte);
    return true;
}

// Fills _rxBuffer from index from up to end. It fails once no byte has arrived for longer than
// _frameGap, counted from the last byte or from the call's start, and sleeps between empty polls.
bool Dante64SerialComms::collect(unsigned from, unsigned end)
{
    auto lastByte = std::chrono::steady_clock::now();
    for (unsigned position = from; position < end;) {
        unsigned char byte = 0;
        if (_interface->receiveByte(byte) == 1) {
            _rxBuffer[position++] = byte;
            lastByte = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - lastByte > _frameGap)
            return false;
        std::this_thread::sleep_for(idlePoll);
    }
    return true;
}

// Returns 0 when no byte is waiting or the byte is not the start byte, so bytes between frames are
// skipped one per call. It returns -1 for a frame that stalls or has a bad length, end byte or
// CRC. Otherwise it returns the frame length, with the frame in _rxBuffer from index 0.
int Dante64SerialComms::scanSerialInput()
{
    unsigned char byte = 0;
    if (_interface->receiveByte(byte) != 1 || byte != _startByte)
        return 0;
    _rxBuffer[0] = byte;
    // Reads up to the payload so the length field can be read.
    if (!collect(1, _payloadOffset))
        return -1;
    unsigned length = getShortFromPos(_rxBuffer, _lengthOffset);
    // Zero length and frames longer than the buffer are refused before any payload is read.
    if (length == 0 || length + _frameOverhead > _bufferSize)
        return -1;
    unsigned frameLength = length + _frameOverhead;
    if (!collect(_payloadOffset, frameLength))
        return -1;
    if (_rxBuffer[frameLength - 1] != _endByte)
        return -1;
    unsigned short crc = generateCRC16(_rxBuffer + _typeOffset, static_cast<unsigned short>(6 + length));
    if (crc != getShortFromPos(_rxBuffer, _payloadOffset + length))
        return -1;
    return int(frameLength);
}

void Dante64SerialComms::processTxComms()
{
    if (!_txPending)
        return;
    // Frame length comes from the length field stored in the buffer.
    unsigned frameLength = getShortFromPos(_txBuffer, _lengthOffset) + _frameOverhead;
    for (unsigned i = 0; i < frameLength; ++i) {
        bool sent = false;
        // Each byte is tried up to _byteSendTries times.
        for (unsigned attempt = 0; attempt < _byteSendTries && !sent; ++attempt)
            sent = _interface->sendByte(_txBuffer[i]) == 1;
        // The request is dropped; its wait times out and it is sent again.
        if (!sent)
            break;
    }
    // The buffer is cleared and the pending flag dropped whether or not every byte went out.
    clearTransmitBuffer();
    _txPending = false;
}

void Dante64SerialComms::clearReceiveBuffer() { std::memset(_rxBuffer, 0, sizeof _rxBuffer); }

void Dante64SerialComms::clearTransmitBuffer() { std::memset(_txBuffer, 0, sizeof _txBuffer); }

// Writes at or past _bufferSize are dropped, so a multi-byte write near the end stores only its
// leading bytes.
void Dante64SerialComms::writeByteAtPos(unsigned position, std::uint8_t value)
{
    if (position < _bufferSize)
        _txBuffer[position] = value;
}

// Low byte first: 0x1234 is stored as 0x34 then 0x12.
void Dante64SerialComms::writeShortAtPos(unsigned position, std::uint16_t value)
{
    for (unsigned i = 0; i < 2; ++i)
        writeByteAtPos(position + i, std::uint8_t(value >> (8 * i)));
}

void Dante64SerialComms::writeIntAtPos(unsigned position, std::uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i)
        writeByteAtPos(position + i, std::uint8_t(value >> (8 * i)));
}

// Stores the float's bits unchanged, laid out like a 32-bit integer.
void Dante64SerialComms::writeFloatAtPos(unsigned position, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    writeIntAtPos(position, bits);
}

// Only the characters are written, with no terminator or length.
void Dante64SerialComms::writeStringAtPos(unsigned position, const std::string& value)
{
    for (size_t i = 0; i < value.size(); ++i)
        writeByteAtPos(unsigned(position + i), std::uint8_t(value[i]));
}

std::uint8_t Dante64SerialComms::getByteFromPos(const unsigned char* buffer, unsigned position)
{
    return position < _bufferSize ? buffer[position] : 0;
}

// Low byte first, the inverse of writeShortAtPos.
std::uint16_t Dante64SerialComms::getShortFromPos(const unsigned char* buffer, unsigned position)
{
    return std::uint16_t(getByteFromPos(buffer, position) | (getByteFromPos(buffer, position + 1) << 8));
}

std::uint32_t Dante64SerialComms::getIntFromPos(const unsigned char* buffer, unsigned position)
{
    // Low 16 bits come from position and high 16 bits from position + 2.
    return std::uint32_t(getShortFromPos(buffer, position)) | (std::uint32_t(getShortFromPos(buffer, position + 2)) << 16);
}

float Dante64SerialComms::getFloatFromPos(const unsigned char* buffer, unsigned position)
{
    std::uint32_t bits = getIntFromPos(buffer, position);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Length is clipped at the buffer end, so position _bufferSize - 3 with length 10 gives 3 bytes;
// NUL bytes inside are kept.
std::string Dante64SerialComms::getStringFromPos(const unsigned char* buffer, unsigned position, unsigned length)
{
    if (position >= _bufferSize)
        return "";
    if (length > _bufferSize - position)
        length = _bufferSize - position;
    return std::string(reinterpret_cast<const char*>(buffer + position), length);
}
