#pragma once

#include <cstdint>
#include <vector>

// The buffer of one Ethernet frame as a raw socket sends and receives it (no FCS), large
// enough for a VLAN-tagged frame with a 1500-byte payload. It starts zeroed.
class RawEthernetPacket {
public:
    static constexpr int _maximumFrameLength = 1518;

    RawEthernetPacket();
    virtual ~RawEthernetPacket() = default;

    uint8_t* getRawData() { return _frame.data(); }
    const uint8_t* getRawData() const { return _frame.data(); }
    int getCapacity() const { return static_cast<int>(_frame.size()); }

private:
    std::vector<uint8_t> _frame;
};
