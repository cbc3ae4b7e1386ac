#pragma once

#include "daemon/audio/AesSignellingPacket.h"
#include "daemon/audio/ZentarAudioManagerEvent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One signalling frame the tunnel received, handed to the audio manager's thread: the two
// addresses, the frame's length field and its own copy of the payload.
class AesSignellingPacketReceivedEvent : public ZentarAudioManagerEvent {
public:
    static constexpr const char* _name = "ZentarAudioManagerEvent::aesSignellingPacketReceived";
    // Addresses (6 + 6) and the big-endian length field before the payload.
    static constexpr unsigned _headerLength = 14;

    // The event for a frame of length bytes, marked dynamic; null when the frame is not a
    // signalling packet: shorter than its header, a length field other than the packet's 128
    // bytes, or fewer payload bytes than that.
    static std::unique_ptr<AesSignellingPacketReceivedEvent> fromFrame(Thread* thread, const unsigned char* frame,
                                                                       unsigned length);
    // The frame's length field (0 when the frame is shorter than its header).
    static unsigned lengthField(const unsigned char* frame, unsigned length);

    const uint8_t* getDestinationMacAddress() const { return _destination.data(); }
    const uint8_t* getSourceMacAddress() const { return _source.data(); }
    unsigned getDataLength() const { return static_cast<unsigned>(_data.size()); }
    const uint8_t* getRawData() const { return _data.data(); }
    // The payload decoded.
    AesSignellingPacket getData() const { return AesSignellingPacket::decode(_data.data()); }

private:
    AesSignellingPacketReceivedEvent(Thread* thread, const unsigned char* frame, unsigned dataLength);

    std::array<uint8_t, 6> _destination{};
    std::array<uint8_t, 6> _source{};
    std::vector<uint8_t> _data;
};
