/*
 * Carries whole messages four bits at a time through the top byte of the transmit and receive tag
 * registers, read and written through the HardwareMapping. Each doSignelling call compares the
 * partner's byte with the last one seen and answers strobe and keep-alive toggles. It takes
 * nibbles in through receiveNibble and packMessage, and sends the nibbles that unpackMessage
 * prepared through sendNextNibble. setMessage and getMessage exchange messages with that state,
 * and all timing reads the injected clock.
 */
#include "libsignalling/Signalling.h"

#include "libhwmap/HardwareMapping.h"

#include <cstring>

namespace aes50 {

// Example: {5 s, 100 ns} minus {3 s, 900000000 ns} is 2 - 0.8999999 = 1.1000001 s; no borrow is
// needed.
double operator-(const timespec& later, const timespec& earlier)
{
    return double(later.tv_sec - earlier.tv_sec) + double(later.tv_nsec - earlier.tv_nsec) * 1e-9;
}

Signalling::Signalling(HardwareMapping& mapping, bool flag)
    : Signalling(mapping, flag, &Signalling::monotonicNow)
{
}

Signalling::Signalling(HardwareMapping& mapping, bool flag, Clock clock)
    : _mapping(mapping), _flag(flag), _clock(std::move(clock))
{
    _creationTime = _clock();
    _lastKeepAliveTime = _creationTime;
    _lastReceiveChangeTime = _creationTime;

    // The low 24 bits of both tags are kept. The receive byte is cleared to match
    // _lastReceivedField, so a zero partner byte reads as no change.
    AesTag tag = 0;
    getTransmitTag(tag);
    setTransmitTag((tag & 0x00FFFFFFu) | (AesTag(0xAA) << 24));
    tag = 0;
    getReceiveTag(tag);
    _lastReceivedField = 0;
    setReceiveTag(tag & 0x00FFFFFFu);
}

timespec Signalling::monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

void Signalling::doSignelling()
{
    timespec now = _clock();
    AesTag receiveTag = 0;
    AesTag transmitTag = 0;
    getReceiveTag(receiveTag);
    getTransmitTag(transmitTag);
    unsigned received = field(receiveTag);
    unsigned transmit = field(transmitTag);

    // Silence past four seconds marks the link down and restarts both timers, so the next such
    // step comes four seconds later.
    if (received == _lastReceivedField) {
        if (now - _lastReceiveChangeTime > _linkDownSeconds) {
            _linkUp = false;
            transmit ^= _keepAlive;
            _lastKeepAliveTime = now;
            _lastReceiveChangeTime = now;
            _lastStep = _linkDown;
        } else if (now - _lastKeepAliveTime > _keepAliveSeconds) {
            transmit ^= _keepAlive;
            _lastKeepAliveTime = now;
            _lastStep = _keepAliveSent;
        } else {
            _lastStep = _nothingChanged;
        }
    } else {
        _linkUp = true;
        _lastReceiveChangeTime = now;
        // Example: last 0x00, now 0x9A. The strobe changed, so the acknowledge bit is toggled and
        // nibble 0xA stored, with more to follow since 0x10 is set.
        unsigned changed = received ^ _lastReceivedField;
        if (changed & _strobe) {
            transmit ^= _acknowledge;
            receiveNibble(received);
        } else if (changed & _keepAlive) {
            transmit ^= _keepAlive;
            _lastKeepAliveTime = now;
            _lastStep = _keepAliveAnswered;
        } else if (now - _lastKeepAliveTime > _keepAliveSeconds) {
            transmit ^= _keepAlive;
            _lastKeepAliveTime = now;
            _lastStep = _keepAliveSent;
        }
        // Nibbles go out only when the partner toggled strobe or keep-alive and a message is
        // loaded.
        if ((changed & (_strobe | _keepAlive)) && _transmitNibbleCount != 0)
            sendNextNibble(transmit);
        _lastReceivedField = received;
    }
    setTransmitTag((transmitTag & 0x00FFFFFFu) | (AesTag(transmit & 0xFF) << 24));
}

void Signalling::receiveNibble(unsigned received)
{
    if (_receiveNibbleCount < _maximumNibbles)
        _receiveNibbles[_receiveNibbleCount++] = std::uint8_t(received & _nibbleMask);
    else
        _receiveOverflow = true;

    if (received & _more) {
        _lastStep = _nibbleReceived;
        return;
    }
    // A message ends at the first nibble without the more bit. It is kept only when there was no
    // overflow and the count is even, two nibbles to a byte.
    if (_receiveOverflow || (_receiveNibbleCount % 2) != 0) {
        _lastStep = _messageDropped;
    } else {
        _lastStep = _messageComplete;
        packMessage();
        _messageFlag = true;
    }
    _receiveNibbleCount = 0;
    _receiveOverflow = false;
}

void Signalling::sendNextNibble(unsigned& transmit)
{
    // A new message starts only at the start of a round, so that it never splices into the
    // one on the line.
    if (_transmitPosition == 0 && _pending) {
        std::memcpy(_messageToSend, _pendingMessage, _pendingLength);
        unpackMessage(_pendingLength);
        _pending = false;
        if (_transmitNibbleCount == 0)
            return;
    }
    // The strobe toggles and the low nibble is replaced. On the last nibble the more bit is
    // cleared and the position wraps, so a 3-byte message repeats its 6 nibbles.
    transmit ^= _strobe;
    transmit = (transmit & ~_nibbleMask) | _transmitNibbles[_transmitPosition];
    ++_transmitPosition;
    if (_transmitPosition >= _transmitNibbleCount) {
        transmit &= ~_more;
        _transmitPosition = 0;
    } else {
        transmit |= _more;
    }
}

bool Signalling::setMessage(const void* data, unsigned length)
{
    if (length > _maximumMessageLength || (data == nullptr && length != 0))
        return false;
    // When idle or at the start of a round, the message takes effect at once and any pending one
    // is dropped. A zero length leaves no nibbles to send.
    if (_transmitNibbleCount == 0 || _transmitPosition == 0) {
        if (length != 0)
            std::memcpy(_messageToSend, data, length);
        unpackMessage(length);
        _pending = false;
        return true;
    }
    if (length != 0)
        std::memcpy(_pendingMessage, data, length);
    _pendingLength = length;
    _pending = true;
    return true;
}

unsigned Signalling::getMessage(void* data)
{
    if (data != nullptr)
        std::memcpy(data, _receivedMessage, _receivedMessageLength);
    _messageFlag = false;
    return _receivedMessageLength;
}

void Signalling::packMessage()
{
    // Nibbles come low first: 0x4 then 0x3 pack into 0x34, and unpackMessage splits a byte back
    // the same way.
    _receivedMessageLength = _receiveNibbleCount / 2;
    for (unsigned i = 0; i < _receivedMessageLength; ++i)
        _receivedMessage[i] =
            std::uint8_t((_receiveNibbles[2 * i + 1] << 4) | (_receiveNibbles[2 * i] & _nibbleMask));
}

void Signalling::unpackMessage(unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        _transmitNibbles[2 * i] = _messageToSend[i] & _nibbleMask;
        _transmitNibbles[2 * i + 1] = _messageToSend[i] >> 4;
    }
    _transmitNibbleCount = 2 * length;
}

bool Signalling::getReceiveTag(AesTag& tag)
{
    unsigned value = 0;
    if (!_mapping.get(_receiveTagOffset, value))
        return false;
    tag = value;
    return true;
}

bool Signalling::getTransmitTag(AesTag& tag)
{
    unsigned value = 0;
    if (!_mapping.get(_transmitTagOffset, value))
        return false;
    tag = value;
    return true;
}

bool Signalling::setReceiveTag(AesTag tag)
{
    return _mapping.set(_receiveTagOffset, tag);
}

bool Signalling::setTransmitTag(AesTag tag)
{
    return _mapping.set(_transmitTagOffset, tag);
}

} // namespace aes50
