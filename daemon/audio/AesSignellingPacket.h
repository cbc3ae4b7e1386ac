#pragma once

#include <array>
#include <cstdint>
#include <ostream>

// The 128-byte port-status record two units exchange over the signalling tunnel. Multi-byte
// fields are little-endian on the wire whatever the processor; encode and decode go field by
// field, so the wire is never read through a cast and the reserved bytes and absent ports are
// zero unless written.
struct AesSignellingPacket {
    static constexpr unsigned _size = 128;
    static constexpr unsigned _ports = 8;
    static constexpr int _noSyncPort = -1;

    // One AES50 port of the sender, 12 bytes on the wire.
    struct PortStatus {
        static constexpr unsigned _size = 12;

        uint8_t octet = 0;       // the AES50 signalling byte the sender's port received
        uint32_t clockRate = 0;  // Hz; 0 while the audio link is not good
        uint8_t dataLinkGood = 0;
        uint8_t audioLinkGood = 0;

        bool operator==(const PortStatus& other) const;
        bool operator!=(const PortStatus& other) const { return !(*this == other); }
    };

    using Bytes = std::array<uint8_t, _size>;

    uint32_t sequence = 0;
    uint8_t hunting = 0;
    uint8_t syncDataLinkGood = 0;
    uint8_t syncAudioLinkGood = 0;
    uint8_t synchronised = 0;
    uint8_t clockForcedInternal = 0;
    int32_t syncPort = _noSyncPort;
    int32_t clockSource = 0;
    int32_t sampleRate = 0;
    std::array<PortStatus, _ports> ports{};
    std::array<uint8_t, _ports> enableRequest{};

    Bytes encode() const;
    // Reads exactly _size bytes.
    static AesSignellingPacket decode(const uint8_t* bytes);

    // The sync port as the partner may be trusted with it: 0 to 7, else -1 ("no sync port").
    int validSyncPort() const;

    bool operator==(const AesSignellingPacket& other) const;
    bool operator!=(const AesSignellingPacket& other) const { return !(*this == other); }
};

// One line, no line end: "00000100 aes-2h-48k DASF 0DA-48k 1da ... eddddddd".
std::ostream& operator<<(std::ostream& out, const AesSignellingPacket& packet);
