#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

class HardwareMapping;

namespace aes50 {

// Difference of two clock readings in seconds.
double operator-(const timespec& later, const timespec& earlier);

// A byte channel through the 8-bit signalling field of an AES50 link's tag registers: messages of
// up to 64 bytes cross four bits at a time, each nibble announced by toggling a strobe bit and
// taken by toggling an acknowledge bit, while a keep-alive toggle tells whether the partner is
// there. The user calls doSignelling periodically and exchanges whole messages.
class Signalling {
public:
    using AesTag = std::uint32_t;
    // Where the keep-alive and link-down times are read; a monotonic clock unless a test gives
    // its own, so that setting the wall clock never fakes silence or hides it.
    using Clock = std::function<timespec()>;

    static constexpr unsigned _transmitTagOffset = 0x114;
    static constexpr unsigned _receiveTagOffset = 0x214;
    static constexpr unsigned _maximumMessageLength = 64;
    static constexpr unsigned _maximumNibbles = 2 * _maximumMessageLength;

    static constexpr unsigned _strobe = 0x80;
    static constexpr unsigned _acknowledge = 0x40;
    static constexpr unsigned _keepAlive = 0x20;
    static constexpr unsigned _more = 0x10;
    static constexpr unsigned _nibbleMask = 0x0F;

    static constexpr double _keepAliveSeconds = 2.0;
    static constexpr double _linkDownSeconds = 4.0;

    enum Step : std::uint32_t {
        _nothingChanged = 0,
        _nibbleReceived = 1,
        _keepAliveAnswered = 2,
        _keepAliveSent = 3,
        _linkDown = 4,
        _messageComplete = 5,
        _messageDropped = 6,
    };

    Signalling(HardwareMapping& mapping, bool flag);
    Signalling(HardwareMapping& mapping, bool flag, Clock clock);

    // One step of the protocol.
    void doSignelling();

    // Queues a message to be sent over and over. A message being sent is finished first: the
    // new one starts with the next round. Refuses (false, nothing changed) a null message with a
    // length, and one over 64 bytes.
    bool setMessage(const void* data, unsigned length);
    // Copies the last complete message to data (room for 64 bytes), clears the message flag and
    // returns its length.
    unsigned getMessage(void* data);

    bool hasMessage() const { return _messageFlag; }
    unsigned getReceivedMessageLength() const { return _receivedMessageLength; }
    Step getLastStep() const { return _lastStep; }
    bool isLinkUp() const { return _linkUp; }
    bool getFlag() const { return _flag; }

    bool getReceiveTag(AesTag& tag);
    bool getTransmitTag(AesTag& tag);
    bool setReceiveTag(AesTag tag);
    bool setTransmitTag(AesTag tag);

private:
    static timespec monotonicNow();
    static unsigned field(AesTag tag) { return tag >> 24; }

    void packMessage();
    void unpackMessage(unsigned length);
    void receiveNibble(unsigned received);
    void sendNextNibble(unsigned& transmit);

    HardwareMapping& _mapping;
    bool _flag;
    Clock _clock;
    unsigned _lastReceivedField = 0;
    timespec _creationTime;
    timespec _lastKeepAliveTime;
    timespec _lastReceiveChangeTime;
    bool _linkUp = false;
    std::uint8_t _receiveNibbles[_maximumNibbles] = {};
    std::uint8_t _receivedMessage[_maximumMessageLength] = {};
    unsigned _receiveNibbleCount = 0;
    // More nibbles than a message can hold arrived: the message is dropped at its last nibble.
    bool _receiveOverflow = false;
    std::uint8_t _transmitNibbles[_maximumNibbles] = {};
    std::uint8_t _messageToSend[_maximumMessageLength] = {};
    unsigned _transmitNibbleCount = 0;
    unsigned _transmitPosition = 0;
    // A message set while another is under way waits here for the round to end.
    std::uint8_t _pendingMessage[_maximumMessageLength] = {};
    unsigned _pendingLength = 0;
    bool _pending = false;
    Step _lastStep = _nothingChanged;
    bool _messageFlag = false;
    unsigned _receivedMessageLength = 0;
};

} // namespace aes50
