/*
 * Converts the signalling packet between its fields and its fixed 128-byte little-endian wire
 * form, and prints it as one log line. encode and decode walk the same offset table, so whatever
 * one writes the other reads back. Equality is defined on the encoded bytes. validSyncPort bounds
 * the partner's sync port before anyone uses it.
 */
#include "daemon/audio/AesSignellingPacket.h"

#include "ports/AudioConfiguration.h"

#include <iomanip>

namespace {

// Field offsets on the wire.
constexpr unsigned sequenceAt = 0;
constexpr unsigned huntingAt = 4;
constexpr unsigned syncDataAt = 5;
constexpr unsigned syncAudioAt = 6;
constexpr unsigned synchronisedAt = 7;
constexpr unsigned forcedInternalAt = 8;
// Bytes 9 to 11 are reserved: encode leaves them zero and decode ignores them.
constexpr unsigned syncPortAt = 12;
constexpr unsigned clockSourceAt = 16;
constexpr unsigned sampleRateAt = 20;
constexpr unsigned portsAt = 24;
constexpr unsigned enableRequestAt = 120;
// These are offsets inside each 12-byte port record; bytes 1 to 3 and 10 to 11 of a record are
// reserved.
constexpr unsigned portOctetAt = 0;
constexpr unsigned portClockRateAt = 4;
constexpr unsigned portDataAt = 8;
constexpr unsigned portAudioAt = 9;

// The asserts tie the offsets to the sizes: 24 + 8 × 12 = 120 and 120 + 8 = 128. Changing a size
// without its offset, or the reverse, fails to build.
static_assert(portsAt + AesSignellingPacket::_ports * AesSignellingPacket::PortStatus::_size == enableRequestAt,
              "the port records end where the enable requests begin");
static_assert(enableRequestAt + AesSignellingPacket::_ports == AesSignellingPacket::_size, "128 bytes");

// Writes the least significant byte first whatever the host order: 48000 (0x0000BB80) goes out as
// 80 BB 00 00.
void put32(uint8_t* at, uint32_t value)
{
    for (unsigned byte = 0; byte < 4; ++byte)
        at[byte] = static_cast<uint8_t>(value >> (8 * byte));
}

// Inverse of put32: the bytes 80 BB 00 00 read back as 48000.
uint32_t get32(const uint8_t* at)
{
    uint32_t value = 0;
    for (unsigned byte = 0; byte < 4; ++byte)
        value |= static_cast<uint32_t>(at[byte]) << (8 * byte);
    return value;
}

}  // namespace

bool AesSignellingPacket::PortStatus::operator==(const PortStatus& other) const
{
    return octet == other.octet && clockRate == other.clockRate && dataLinkGood == other.dataLinkGood &&
           audioLinkGood == other.audioLinkGood;
}

AesSignellingPacket::Bytes AesSignellingPacket::encode() const
{
    // The array is value-initialised, so reserved bytes start zero and stay zero.
    Bytes bytes{};
    put32(&bytes[sequenceAt], sequence);
    bytes[huntingAt] = hunting;
    bytes[syncDataAt] = syncDataLinkGood;
    bytes[syncAudioAt] = syncAudioLinkGood;
    bytes[synchronisedAt] = synchronised;
    bytes[forcedInternalAt] = clockForcedInternal;
    // Signed fields travel as their 32-bit pattern: a syncPort of -1 is written as FF FF FF FF,
    // and decode's cast turns it back into -1.
    put32(&bytes[syncPortAt], static_cast<uint32_t>(syncPort));
    put32(&bytes[clockSourceAt], static_cast<uint32_t>(clockSource));
    put32(&bytes[sampleRateAt], static_cast<uint32_t>(sampleRate));
    for (unsigned port = 0; port < _ports; ++port) {
        uint8_t* record = &bytes[portsAt + port * PortStatus::_size];
        record[portOctetAt] = ports[port].octet;
        put32(record + portClockRateAt, ports[port].clockRate);
        record[portDataAt] = ports[port].dataLinkGood;
        record[portAudioAt] = ports[port].audioLinkGood;
        bytes[enableRequestAt + port] = enableRequest[port];
    }
    return bytes;
}

AesSignellingPacket AesSignellingPacket::decode(const uint8_t* bytes)
{
    AesSignellingPacket packet;
    packet.sequence = get32(bytes + sequenceAt);
    // Flags are copied as whole bytes, not reduced to 0 or 1, so a sender's 2 stays 2 and still
    // counts as set.
    packet.hunting = bytes[huntingAt];
    packet.syncDataLinkGood = bytes[syncDataAt];
    packet.syncAudioLinkGood = bytes[syncAudioAt];
    packet.synchronised = bytes[synchronisedAt];
    packet.clockForcedInternal = bytes[forcedInternalAt];
    packet.syncPort = static_cast<int32_t>(get32(bytes + syncPortAt));
    packet.clockSource = static_cast<int32_t>(get32(bytes + clockSourceAt));
    packet.sampleRate = static_cast<int32_t>(get32(bytes + sampleRateAt));
    for (unsigned port = 0; port < _ports; ++port) {
        const uint8_t* record = bytes + portsAt + port * PortStatus::_size;
        packet.ports[port].octet = record[portOctetAt];
        packet.ports[port].clockRate = get32(record + portClockRateAt);
        packet.ports[port].dataLinkGood = record[portDataAt];
        packet.ports[port].audioLinkGood = record[portAudioAt];
        packet.enableRequest[port] = bytes[enableRequestAt + port];
    }
    return packet;
}

int AesSignellingPacket::validSyncPort() const
{
    // Example: 3 stays 3, while 8 or -5 both become -1.
    return syncPort >= 0 && syncPort < static_cast<int32_t>(_ports) ? syncPort : _noSyncPort;
}

bool AesSignellingPacket::operator==(const AesSignellingPacket& other) const
{
    // Comparing the encodings compares every field the wire carries, with no per-field list to
    // keep in step.
    return encode() == other.encode();
}

std::ostream& operator<<(std::ostream& out, const AesSignellingPacket& packet)
{
    auto flag = [](uint8_t set, char upper, char lower) { return set ? upper : lower; };
    // The stream's flags and fill are saved and restored, so the zero-padded hex sequence (256
    // prints as 00000100) does not change the caller's later formatting. Clock sources other than
    // the three cases print nothing.
    std::ios::fmtflags flags = out.flags();
    char fill = out.fill();
    out << std::hex << std::setw(8) << std::setfill('0') << packet.sequence << std::dec << std::setfill(fill) << ' ';
    out.flags(flags);
    switch (packet.clockSource) {
    case AudioConfiguration::snake:
        out << "tor";
        break;
    case AudioConfiguration::aes50:
        out << "aes-" << packet.syncPort << (packet.hunting ? 'H' : 'h');
        break;
    case AudioConfiguration::internal:
        out << "int";
        break;
    default:
        break;
    }
    // Rates are printed in whole kHz, truncated: 44100 prints as 44k. A zero rate is left out.
    if (packet.sampleRate != 0)
        out << '-' << packet.sampleRate / 1000 << "k ";
    out << flag(packet.syncDataLinkGood, 'D', 'd') << flag(packet.syncAudioLinkGood, 'A', 'a')
        << flag(packet.synchronised, 'S', 's') << flag(packet.clockForcedInternal, 'F', 'f');
    for (unsigned port = 0; port < AesSignellingPacket::_ports; ++port) {
        const AesSignellingPacket::PortStatus& status = packet.ports[port];
        out << ' ' << port << flag(status.dataLinkGood, 'D', 'd') << flag(status.audioLinkGood, 'A', 'a');
        if (status.clockRate != 0)
            out << '-' << status.clockRate / 1000 << 'k';
    }
    out << ' ';
    // Prints one letter per port: e for an enable request, d for none.
    for (unsigned port = 0; port < AesSignellingPacket::_ports; ++port)
        out << (packet.enableRequest[port] ? 'e' : 'd');
    return out;
}
