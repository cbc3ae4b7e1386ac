/*
 * Checks the signalling packet's text form, its 128-byte little-endian encoding and the decode
 * that reverses it, and the range check on the sync port. It also checks the received event, which
 * parses a frame made of a 14-byte header (destination MAC, source MAC, big-endian length field)
 * followed by the packet. One worked example packet feeds the text, encoding and frame tests.
 */
#include "daemon/audio/AesSignellingPacket.h"
#include "daemon/audio/AesSignellingPacketReceivedEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

std::string text(const AesSignellingPacket& packet)
{
    std::ostringstream out;
    out << packet;
    return out.str();
}

// Sequence 256, aes50 on port 2 without hunting, 48 kHz, all four flags, port 0 good at
// 48 kHz, the rest down, enable request 0 only.
AesSignellingPacket workedExample()
{
    AesSignellingPacket packet;
    packet.sequence = 256;
    packet.clockSource = 3;
    packet.syncPort = 2;
    packet.sampleRate = 48000;
    packet.syncDataLinkGood = packet.syncAudioLinkGood = packet.synchronised = packet.clockForcedInternal = 1;
    packet.ports[0].dataLinkGood = packet.ports[0].audioLinkGood = 1;
    packet.ports[0].clockRate = 48000;
    packet.enableRequest[0] = 1;
    return packet;
}

TEST(AesSignellingPacket, TheWorkedExampleReadsAsDocumented)
{
    // The sequence prints as eight hex digits (256 is 00000100). Clock source 3 prints as aes with
    // its port and h, because it is not hunting. The four flags print uppercase when set. Port 0
    // prints with its good links and rate, the other ports in lowercase. The enable requests print
    // as e for request 0 and d for the other seven.
    EXPECT_EQ("00000100 aes-2h-48k DASF 0DA-48k 1da 2da 3da 4da 5da 6da 7da eddddddd", text(workedExample()));
}

TEST(AesSignellingPacket, TheTextFormNamesEachClockSourceAndLeavesOutAZeroRate)
{
    struct Case {
        int32_t clockSource;
        int32_t syncPort;
        uint8_t hunting;
        int32_t sampleRate;
        const char* start;
    };
    // The last case shows that source 7 prints no name and a zero rate prints nothing, so the
    // flags follow the sequence directly; with hunting set, the h becomes H.
    const Case cases[] = {
        {2, -1, 0, 96000, "00000000 tor-96k dasf"},
        {1, -1, 0, 48000, "00000000 int-48k dasf"},
        {3, 5, 1, 96000, "00000000 aes-5H-96k dasf"},
        {7, -1, 0, 0, "00000000 dasf"},
    };
    for (const Case& c : cases) {
        AesSignellingPacket packet;
        packet.clockSource = c.clockSource;
        packet.syncPort = c.syncPort;
        packet.hunting = c.hunting;
        packet.sampleRate = c.sampleRate;
        // rfind with position 0 returns 0 only when the text starts with the expected prefix.
        EXPECT_EQ(0u, text(packet).rfind(c.start, 0)) << text(packet);
    }
}

TEST(AesSignellingPacket, EncodesEveryFieldAtItsPlaceLittleEndianWithReservedBytesZero)
{
    AesSignellingPacket packet = workedExample();
    packet.sequence = 0x04030201;
    packet.hunting = 1;
    packet.syncPort = -1;
    packet.ports[7].octet = 0x5A;
    packet.ports[7].clockRate = 96000;
    packet.enableRequest[7] = 1;
    const AesSignellingPacket::Bytes bytes = packet.encode();

    std::vector<uint8_t> expected(128, 0);
    // Sequence 0x04030201 is stored low byte first. Five one-byte fields hold 1 and are followed
    // by three zero bytes. Sync port -1 fills bytes 12 to 15 with 0xFF, and clock source 3 takes
    // bytes 16 to 19. The rate 48000 (0xBB80) takes bytes 20 to 23.
    const uint8_t head[] = {1, 2, 3, 4, 1, 1, 1, 1, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0x80, 0xBB, 0, 0};
    std::memcpy(expected.data(), head, sizeof(head));
    // Each port record is 12 bytes from offset 24: the octet at +0, the clock rate at +4, the two
    // link flags at +8 and +9, and two zero bytes.
    const uint8_t port0[] = {0, 0, 0, 0, 0x80, 0xBB, 0, 0, 1, 1, 0, 0};
    std::memcpy(expected.data() + 24, port0, sizeof(port0));
    // 96000 is 0x017700, so its bytes are 00 77 01 00.
    const uint8_t port7[] = {0x5A, 0, 0, 0, 0x00, 0x77, 0x01, 0, 0, 0, 0, 0};
    std::memcpy(expected.data() + 24 + 7 * 12, port7, sizeof(port7));
    // The enable requests follow the eight port records at 24 + 8 × 12 = 120, one byte each, so
    // request 7 lands at 127.
    expected[120] = 1;
    expected[127] = 1;
    EXPECT_EQ(expected, std::vector<uint8_t>(bytes.begin(), bytes.end()));

    EXPECT_EQ(packet, AesSignellingPacket::decode(bytes.data()));
}

TEST(AesSignellingPacket, AFreshPacketHasNoSyncPortAndOnlyZerosBesideIt)
{
    // A default packet has sync port -1, which encodes as 0xFF in bytes 12 to 15.
    const AesSignellingPacket::Bytes bytes = AesSignellingPacket().encode();
    for (unsigned at = 0; at < bytes.size(); ++at)
        EXPECT_EQ(at >= 12 && at < 16 ? 0xFF : 0, bytes[at]) << "byte " << at;
}

TEST(AesSignellingPacket, OnlySyncPortsZeroToSevenAreTrusted)
{
    for (int32_t port : {-1, 0, 7, 8, 255, -2, 0x7FFFFFFF}) {
        AesSignellingPacket packet;
        packet.syncPort = port;
        // validSyncPort passes 0 to 7 through and turns every other value, negative or large, into
        // -1.
        EXPECT_EQ(port >= 0 && port <= 7 ? port : -1, packet.validSyncPort()) << port;
    }
}

// Builds a frame with a broadcast destination, source 10:11:12:13:14:15, the length field
// big-endian in bytes 12 and 13, and the worked example as payload. The payload is cut to the
// given size, and any bytes past 128 stay zero.
std::vector<unsigned char> frame(unsigned lengthField, unsigned payload)
{
    std::vector<unsigned char> bytes(14 + payload, 0);
    for (unsigned at = 0; at < 6; ++at) {
        bytes[at] = 0xFF;
        bytes[6 + at] = static_cast<unsigned char>(0x10 + at);
    }
    bytes[12] = static_cast<unsigned char>(lengthField >> 8);
    bytes[13] = static_cast<unsigned char>(lengthField);
    AesSignellingPacket::Bytes packet = workedExample().encode();
    std::memcpy(bytes.data() + 14, packet.data(), std::min<size_t>(payload, packet.size()));
    return bytes;
}

TEST(AesSignellingPacketReceivedEvent, CopiesTheAddressesAndThePayloadOfASignallingFrame)
{
    std::vector<unsigned char> bytes = frame(128, 128);
    // 142 is the 14-byte header plus the 128-byte packet.
    auto event = AesSignellingPacketReceivedEvent::fromFrame(nullptr, bytes.data(), 142);
    ASSERT_NE(nullptr, event);
    bytes.assign(bytes.size(), 0);  // the event keeps its own copy
    EXPECT_EQ(8, event->getId());
    EXPECT_EQ("ZentarAudioManagerEvent::aesSignellingPacketReceived", event->getName());
    EXPECT_TRUE(event->isDynamic());
    EXPECT_EQ(128u, event->getDataLength());
    EXPECT_EQ(0xFF, event->getDestinationMacAddress()[5]);
    EXPECT_EQ(0x10, event->getSourceMacAddress()[0]);
    EXPECT_EQ(0x15, event->getSourceMacAddress()[5]);
    EXPECT_EQ(workedExample(), event->getData());
}

TEST(AesSignellingPacketReceivedEvent, RefusesEveryLengthFieldButThePacketsOwnAndShortFrames)
{
    struct Case {
        unsigned lengthField;
        unsigned payload;
        bool accepted;
    };
    // A frame is accepted only when the length field is exactly 128 and at least 142 bytes arrive,
    // and extra trailing bytes do not matter. Length 129 with 142 bytes is refused even though the
    // bytes would cover it.
    const Case cases[] = {
        {128, 128, true},   {128, 200, true},  {127, 128, false}, {129, 142, false},
        {0, 128, false},    {0xFFFF, 128, false}, {128, 127, false}, {128, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = frame(c.lengthField, c.payload);
        auto event = AesSignellingPacketReceivedEvent::fromFrame(nullptr, bytes.data(),
                                                                 static_cast<unsigned>(bytes.size()));
        EXPECT_EQ(c.accepted, event != nullptr) << "length field " << c.lengthField << ", " << c.payload << " bytes";
    }
    const unsigned char shortFrame[10] = {};
    // A frame shorter than the header is refused, and so are null data even with a plausible size.
    EXPECT_EQ(nullptr, AesSignellingPacketReceivedEvent::fromFrame(nullptr, shortFrame, sizeof(shortFrame)));
    EXPECT_EQ(nullptr, AesSignellingPacketReceivedEvent::fromFrame(nullptr, nullptr, 142));
}

}  // namespace
