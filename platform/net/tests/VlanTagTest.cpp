/*
 * Tests VlanTag against hand-built frames. It inserts an 802.1Q tag after the two MAC addresses,
 * then reads and removes it. It rejects IDs outside 1 to 4094. It uses acceptReceived to decide
 * whether a received frame belongs to the tag's own VLAN, whether the tag is still inside the
 * frame or was already taken out and passed beside it as a control word.
 */
#include "net/VlanTag.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// Destination, source, EtherType 0x88b5 and a counting payload.
std::vector<uint8_t> untaggedFrame(int length)
{
    std::vector<uint8_t> frame(size_t(length), 0);
    for (int i = 0; i < 6; ++i) {
        frame[size_t(i)] = 0xff;
        frame[size_t(6 + i)] = uint8_t(0x10 + i);
    }
    frame[12] = 0x88;
    frame[13] = 0xb5;
    // The payload counts up from 0 at byte 14. The uint8_t value wraps after 255, so a 142-byte
    // frame carries 0 to 127.
    std::iota(frame.begin() + 14, frame.end(), uint8_t(0));
    return frame;
}

TEST(VlanTag, InsertingPutsTheTagAfterTheAddressesAndRemovingUndoesIt)
{
    std::vector<uint8_t> frame = untaggedFrame(60);
    VlanTag tag(12);
    std::vector<uint8_t> tagged = tag.insert(frame.data(), int(frame.size()));
    ASSERT_EQ(tagged.size(), 64u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 12, tagged.begin()));
    // The four inserted bytes are the 0x8100 tag type and the control word, here 12 as 0x000c. The
    // old EtherType follows them at byte 16.
    EXPECT_EQ(std::vector<uint8_t>(tagged.begin() + 12, tagged.begin() + 16), (std::vector<uint8_t>{0x81, 0x00, 0x00, 0x0c}));
    EXPECT_TRUE(std::equal(frame.begin() + 12, frame.end(), tagged.begin() + 16));
    EXPECT_TRUE(VlanTag::isTagged(tagged.data(), int(tagged.size())));
    EXPECT_EQ(VlanTag::vlanIdOf(tagged.data()), 12);
    EXPECT_FALSE(VlanTag::isTagged(frame.data(), int(frame.size())));
    EXPECT_EQ(VlanTag::remove(tagged.data(), int(tagged.size())), frame);
}

TEST(VlanTag, TheHighestVlanIdFillsTwelveBits)
{
    std::vector<uint8_t> frame = untaggedFrame(60);
    std::vector<uint8_t> tagged = VlanTag(4094).insert(frame.data(), int(frame.size()));
    // 4094 is 0x0ffe: the ID fills the low 12 bits of the control word and leaves the top four
    // bits zero.
    EXPECT_EQ(tagged[14], 0x0f);
    EXPECT_EQ(tagged[15], 0xfe);
    EXPECT_EQ(VlanTag::vlanIdOf(tagged.data()), 4094);
}

TEST(VlanTag, OnlyIdsOneTo4094AreVlans)
{
    for (int vlanId : {-1, 0, 4095, 4096})
        EXPECT_THROW(VlanTag{vlanId}, std::invalid_argument) << vlanId;
    EXPECT_NO_THROW(VlanTag{1});
}

TEST(VlanTag, ReceivedFramesAreTakenOnlyForTheirOwnVlan)
{
    VlanTag tag(12);
    std::vector<uint8_t> plain = untaggedFrame(142);
    std::vector<uint8_t> ownTagged = VlanTag(12).insert(plain.data(), int(plain.size()));
    std::vector<uint8_t> otherTagged = VlanTag(13).insert(plain.data(), int(plain.size()));
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        bool stripped;
        uint16_t tci;
        int length;
    };
    // 0xe00c carries priority bits above ID 12 and is still accepted, so only the low 12 bits
    // decide. A length of -1 marks a rejected frame. 17 bytes end inside the tagged header, since
    // addresses, tag and EtherType take 18.
    std::vector<Case> cases = {
        {"tag taken out by the kernel", plain, true, 12, 142},
        {"tag taken out, with priority bits", plain, true, 0xe00c, 142},
        {"tag of another VLAN taken out", plain, true, 13, -1},
        {"tag left in the frame", ownTagged, false, 0, 142},
        {"tag of another VLAN left in", otherTagged, false, 0, -1},
        {"untagged frame", plain, false, 0, -1},
        {"tagged header cut short", std::vector<uint8_t>(ownTagged.begin(), ownTagged.begin() + 17), false, 0, -1},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own copy, because acceptReceived takes a tag left in the frame out
        // inside this buffer, as the check below shows for the own-VLAN tagged case.
        std::vector<uint8_t> frame = test.frame;
        int length = tag.acceptReceived(frame.data(), int(frame.size()), test.stripped, test.tci);
        ASSERT_EQ(length, test.length);
        if (length > 0) {
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), frame.begin()));
        }
    }
}

}  // namespace
