/*
 * Builds one VLAN-tagged frame in the packet's raw buffer. setHeader rewrites the addresses and
 * tag in place, and setVlanData copies the payload after them, so each can change without touching
 * the other.
 */
#include "daemon/core/VlanPacket.h"

#include <cstring>

VlanPacket::VlanPacket()
{
    const uint8_t none[6] = {};
    // The tag bytes are valid from construction, with zero addresses, length and VLAN id.
    setHeader(none, none, 0, 0);
}

void VlanPacket::setHeader(const uint8_t destination[6], const uint8_t source[6], uint16_t length, uint16_t vlanId)
{
    uint8_t* frame = getRawData();
    std::memcpy(frame, destination, 6);
    std::memcpy(frame + 6, source, 6);
    // Only the low 12 bits survive. For example, vlanId 0x1005 is sent as VLAN 5, and the top bits
    // stay at priority 0.
    const uint16_t tagControl = vlanId & 0x0FFF;  // priority 0, not drop-eligible
    const uint8_t header[6] = {0x81, 0x00, uint8_t(tagControl >> 8), uint8_t(tagControl), uint8_t(length >> 8),
                               uint8_t(length)};
    std::memcpy(frame + _headerOffset, header, sizeof(header));
}

int VlanPacket::getMaximumPayload() const { return static_cast<int>(getCapacity()) - _payloadOffset; }

bool VlanPacket::setVlanData(const void* data, int length)
{
    if (length < 0 || length > getMaximumPayload())
        return false;
    std::memcpy(getRawData() + _payloadOffset, data, static_cast<size_t>(length));
    return true;
}
