#pragma once

#include "tools/serialhost/Dante64SerialCommsNamespace.h"
#include "tools/serialhost/SerialInterfaceBase.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The Dante module's framed request/response protocol over a serial interface:
// 0x7D, type (32-bit), payload length N (16-bit), N payload bytes, CRC-16/ARC over type, length
// and payload, 0x7C; multi-byte fields little-endian.
class Dante64SerialComms {
public:
    static constexpr unsigned _bufferSize = 512;
    static constexpr unsigned char _startByte = 0x7D;
    static constexpr unsigned char _endByte = 0x7C;
    static constexpr unsigned _typeOffset = 1;
    static constexpr unsigned _lengthOffset = 5;
    static constexpr unsigned _payloadOffset = 7;
    static constexpr unsigned _frameOverhead = 10;
    static constexpr unsigned _maximumPayload = _bufferSize - _frameOverhead;
    static constexpr unsigned _noResponseType = 1000;
    // A frame whose next byte is this long overdue is dropped, so that a sender that stops
    // mid-frame never holds the receiver.
    static constexpr std::chrono::milliseconds _defaultFrameGap{200};
    // Tries of one byte the transmitter does not take before the frame is dropped.
    static constexpr unsigned _byteSendTries = 3;

    explicit Dante64SerialComms(std::unique_ptr<SerialInterfaceBase> interface);
    virtual ~Dante64SerialComms();
    Dante64SerialComms(const Dante64SerialComms&) = delete;
    Dante64SerialComms& operator=(const Dante64SerialComms&) = delete;

    virtual void processRxComms() = 0;

    // CRC-16/ARC of a byte run; 0 for a null pointer.
    static unsigned short generateCRC16(const unsigned char* data, unsigned short length);

    // Builds a frame in the transmit buffer: the argument's text (type 5) or the argument as a
    // 32-bit integer (a null argument counting as 0). False, with the buffer as it was, for a
    // payload that does not fit or a text frame with a null argument.
    bool constructMessage(unsigned type, const void* argument, unsigned length);
    // Receives one frame into the receive buffer: its length, 0 when no frame starts, -1 for a
    // bad frame (dropped).
    int scanSerialInput();
    // Sends the pending frame, if any, and clears it.
    void processTxComms();

    void writeByteAtPos(unsigned position, std::uint8_t value);
    void writeShortAtPos(unsigned position, std::uint16_t value);
    void writeIntAtPos(unsigned position, std::uint32_t value);
    void writeFloatAtPos(unsigned position, float value);
    void writeStringAtPos(unsigned position, const std::string& value);
    static std::uint8_t getByteFromPos(const unsigned char* buffer, unsigned position);
    static std::uint16_t getShortFromPos(const unsigned char* buffer, unsigned position);
    static std::uint32_t getIntFromPos(const unsigned char* buffer, unsigned position);
    static float getFloatFromPos(const unsigned char* buffer, unsigned position);
    static std::string getStringFromPos(const unsigned char* buffer, unsigned position, unsigned length);

    const unsigned char* getTransmitBuffer() const { return _txBuffer; }
    const unsigned char* getReceiveBuffer() const { return _rxBuffer; }
    bool isTransmitPending() const { return _txPending; }
    void setFrameGap(std::chrono::milliseconds gap) { _frameGap = gap; }

protected:
    // Collects bytes into the receive buffer up to end; false when the gap passes first.
    bool collect(unsigned from, unsigned end);
    void clearReceiveBuffer();
    void clearTransmitBuffer();

    std::unique_ptr<SerialInterfaceBase> _interface;
    unsigned char _rxBuffer[_bufferSize] = {};
    unsigned char _txBuffer[_bufferSize] = {};
    bool _txPending = false;
    Dante64SerialCommsNamespace::ValueType _result;
    unsigned _lastResponseType = _noResponseType;
    std::chrono::milliseconds _frameGap = _defaultFrameGap;
};
