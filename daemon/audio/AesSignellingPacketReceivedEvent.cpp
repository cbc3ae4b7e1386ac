/*
 * Builds the signalling-packet event from a raw frame. fromFrame checks the header and the length
 * field before the private constructor copies the two addresses and exactly the claimed payload,
 * so every event it returns holds one whole packet.
 */
#include "daemon/audio/AesSignellingPacketReceivedEvent.h"

#include <algorithm>

AesSignellingPacketReceivedEvent::AesSignellingPacketReceivedEvent(Thread* thread, const unsigned char* frame,
                                                                   unsigned dataLength)
    : ZentarAudioManagerEvent(thread, AesSignellingPacketReceivedEventId, 0, _name),
      _data(frame + _headerLength, frame + _headerLength + dataLength)
{
    // The destination address is bytes 0 to 5 and the source is bytes 6 to 11, in frame order.
    std::copy(frame, frame + 6, _destination.begin());
    std::copy(frame + 6, frame + 12, _source.begin());
    setIsDynamic();
}

unsigned AesSignellingPacketReceivedEvent::lengthField(const unsigned char* frame, unsigned length)
{
    if (!frame || length < _headerLength)
        return 0;
    // The length field is big-endian: the bytes 00 80 give 128.
    return static_cast<unsigned>(frame[12]) << 8 | frame[13];
}

std::unique_ptr<AesSignellingPacketReceivedEvent>
AesSignellingPacketReceivedEvent::fromFrame(Thread* thread, const unsigned char* frame, unsigned length)
{
    if (!frame || length < _headerLength)
        return nullptr;
    // The packet has one size: a longer claim would copy beyond the frame, a shorter one would
    // leave a packet half read.
    unsigned dataLength = lengthField(frame, length);
    // length is at least 14 here, so the subtraction cannot wrap. A 142-byte frame claiming 128
    // passes; a 141-byte one does not.
    if (dataLength != AesSignellingPacket::_size || length - _headerLength < dataLength)
        return nullptr;
    return std::unique_ptr<AesSignellingPacketReceivedEvent>(
        new AesSignellingPacketReceivedEvent(thread, frame, dataLength));
}
