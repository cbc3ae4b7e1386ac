#pragma once

#include "net/RawEthernetPacket.h"

#include <cstdint>

// A VLAN-tagged frame: addresses at 0 and 6, the 6-byte tag header at 12 (protocol identifier
// 0x8100, tag control with the VLAN id, an 802.3 payload length), the payload from 18.
class VlanPacket : public RawEthernetPacket {
public:
    static constexpr int _headerOffset = 12;
    static constexpr int _payloadOffset = 18;

    VlanPacket();

    // Copies both addresses and rebuilds the tag header.
    void setHeader(const uint8_t destination[6], const uint8_t source[6], uint16_t length, uint16_t vlanId);
    // Copies the payload to offset 18; false (nothing copied) when it does not fit the frame.
    bool setVlanData(const void* data, int length);
    // The largest payload the frame holds.
    int getMaximumPayload() const;
};
