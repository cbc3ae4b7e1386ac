#pragma once

#include <cstdint>
#include <vector>

// The IEEE 802.1Q tag of one VLAN, for a VLAN interface provided in user space: the tag is put
// into frames on sending and taken out of received frames.
class VlanTag {
public:
    static constexpr int _ethernetHeaderLength = 14;
    static constexpr int _tagLength = 4;
    static constexpr uint16_t _tagProtocolIdentifier = 0x8100;

    // Throws std::invalid_argument outside 1 to 4094.
    explicit VlanTag(int vlanId);

    int getVlanId() const { return _vlanId; }

    // Whether the frame carries an 802.1Q tag after its two addresses.
    static bool isTagged(const uint8_t* frame, int length);
    // The VLAN id of a tagged frame.
    static int vlanIdOf(const uint8_t* frame);
    // The frame with this VLAN's tag (priority 0) after the addresses.
    std::vector<uint8_t> insert(const uint8_t* frame, int length) const;
    // A tagged frame without its tag.
    static std::vector<uint8_t> remove(const uint8_t* frame, int length);
    // Whether a received frame belongs to this VLAN. The kernel may have moved the tag out of
    // the frame (strippedTagPresent, strippedTci) or left it in; a tag left in is removed in
    // place. Gives the untagged length, or -1 for a frame of no or another VLAN.
    int acceptReceived(uint8_t* frame, int length, bool strippedTagPresent, uint16_t strippedTci) const;

private:
    int _vlanId;
};
