// A received signalling frame: the event refuses every frame that is not one packet; an accepted
// one decodes and prints, and what it encodes to (reserved bytes zeroed) decodes to it again.
#include "daemon/audio/AesSignellingPacket.h"
#include "daemon/audio/AesSignellingPacketReceivedEvent.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto event = AesSignellingPacketReceivedEvent::fromFrame(nullptr, data, static_cast<unsigned>(size));
    if (!event)
        return 0;
    if (event->getDataLength() != AesSignellingPacket::_size ||
        size < AesSignellingPacketReceivedEvent::_headerLength + AesSignellingPacket::_size)
        std::abort();
    const AesSignellingPacket packet = event->getData();
    std::ostringstream text;
    text << packet;
    (void)packet.validSyncPort();
    const AesSignellingPacket::Bytes bytes = packet.encode();
    if (AesSignellingPacket::decode(bytes.data()) != packet)
        std::abort();
    return 0;
}
