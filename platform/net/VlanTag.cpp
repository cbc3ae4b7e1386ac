/*
 * Inserts, checks and removes the 802.1Q tag at bytes 12 to 15 of an Ethernet frame, just after
 * the two 6-byte addresses. The tag protocol identifier sits in bytes 12–13 and the tag control
 * field in bytes 14–15. Only its low 12 bits, the VLAN id, are compared. acceptReceived handles
 * both the case where the kernel moved the tag out of the frame and the case where it left the tag
 * in.
 */
#include "net/VlanTag.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {
constexpr int addressesLength = 12;
constexpr uint16_t vlanIdMask = 0x0fff;
}  // namespace

VlanTag::VlanTag(int vlanId) : _vlanId(vlanId)
{
    if (vlanId < 1 || vlanId > 4094)
        throw std::invalid_argument("VlanTag::VlanTag VLAN id " + std::to_string(vlanId) + " is outside 1 to 4094");
}

bool VlanTag::isTagged(const uint8_t* frame, int length)
{
    // A tagged frame needs at least 18 bytes: the 14-byte header plus the 4-byte tag.
    if (!frame || length < _ethernetHeaderLength + _tagLength)
        return false;
    return ((frame[12] << 8) | frame[13]) == _tagProtocolIdentifier;
}

int VlanTag::vlanIdOf(const uint8_t* frame)
{
    // The mask drops the priority and drop-eligible bits, so a frame with priority 5 on VLAN 12
    // still gives 12.
    return ((frame[14] << 8) | frame[15]) & vlanIdMask;
}

std::vector<uint8_t> VlanTag::insert(const uint8_t* frame, int length) const
{
    // The result is 4 bytes longer, so a 60-byte frame becomes 64 bytes. The frame must hold at
    // least the 12 address bytes.
    std::vector<uint8_t> tagged(static_cast<size_t>(length) + _tagLength);
    memcpy(tagged.data(), frame, addressesLength);
    tagged[12] = _tagProtocolIdentifier >> 8;
    tagged[13] = _tagProtocolIdentifier & 0xff;
    tagged[14] = static_cast<uint8_t>(_vlanId >> 8);
    tagged[15] = static_cast<uint8_t>(_vlanId & 0xff);
    // Everything from the original byte 12 on, starting with the EtherType, moves up by the tag
    // length.
    memcpy(tagged.data() + addressesLength + _tagLength, frame + addressesLength,
           static_cast<size_t>(length - addressesLength));
    return tagged;
}

std::vector<uint8_t> VlanTag::remove(const uint8_t* frame, int length)
{
    // The frame must already carry a tag, so it is at least 16 bytes long.
    std::vector<uint8_t> untagged(static_cast<size_t>(length - _tagLength));
    memcpy(untagged.data(), frame, addressesLength);
    memcpy(untagged.data() + addressesLength, frame + addressesLength + _tagLength,
           static_cast<size_t>(length - addressesLength - _tagLength));
    return untagged;
}

int VlanTag::acceptReceived(uint8_t* frame, int length, bool strippedTagPresent, uint16_t strippedTci) const
{
    if (strippedTagPresent)
        return (strippedTci & vlanIdMask) == _vlanId ? length : -1;
    if (!isTagged(frame, length) || vlanIdOf(frame) != _vlanId)
        return -1;
    // The source and destination overlap, so memmove is used. A 64-byte frame of VLAN 12 accepted
    // by a VlanTag(12) returns 60.
    memmove(frame + addressesLength, frame + addressesLength + _tagLength,
            static_cast<size_t>(length - addressesLength - _tagLength));
    return length - _tagLength;
}
