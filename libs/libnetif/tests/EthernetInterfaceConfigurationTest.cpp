/*
 * Tests the Ethernet configuration record: which field changes affect equality, that copying keeps
 * every byte, the zeroed default, the allocation values, the byte order of the address, and how
 * the 16-byte name field accepts, refuses and pads names. configured() builds a record in which
 * every field, reserved words included, holds a distinct nonzero value, so any dropped or ignored
 * field shows up in a comparison.
 */
#include "libnetif/EthernetInterfaceConfiguration.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;

// Every field gets a nonzero, distinct value, so a change or a missed copy of any one of them is
// visible.
EthernetInterfaceConfiguration configured()
{
    EthernetInterfaceConfiguration record;
    record.setInterfaceName("eth0");
    record._ipAddressAllocation = Allocation::manual;
    record._dhcpServer = true;
    record._reserved1 = 0x11111111;
    inet_pton(AF_INET, "192.168.1.20", &record._ipAddress);
    record._reserved2 = 0x22222222;
    record._reserved3 = 0x33333333;
    record._networkMaskLength = 24;
    return record;
}

// One field change applied to a copy, and whether the two records must still compare equal
// afterwards.
struct ChangeCase {
    const char* name;
    std::function<void(EthernetInterfaceConfiguration&)> change;
    bool stillEqual;
};

// The name and reserved-word changes must keep the records equal, while each of the four compared
// fields must break equality.
const ChangeCase changeCases[] = {
    {"interface name", [](EthernetInterfaceConfiguration& r) { r.setInterfaceName("eth1"); }, true},
    {"reserved 1", [](EthernetInterfaceConfiguration& r) { r._reserved1 = 0; }, true},
    {"reserved 2", [](EthernetInterfaceConfiguration& r) { r._reserved2 = 0; }, true},
    {"reserved 3", [](EthernetInterfaceConfiguration& r) { r._reserved3 = 0; }, true},
    {"DHCP server", [](EthernetInterfaceConfiguration& r) { r._dhcpServer = false; }, false},
    {"allocation", [](EthernetInterfaceConfiguration& r) { r._ipAddressAllocation = Allocation::automatic; }, false},
    {"address", [](EthernetInterfaceConfiguration& r) { inet_pton(AF_INET, "192.168.1.21", &r._ipAddress); }, false},
    {"mask length", [](EthernetInterfaceConfiguration& r) { r._networkMaskLength = 16; }, false},
};

TEST(EthernetInterfaceConfigurationTest, EqualityIgnoresNameAndReservedWords)
{
    for (const ChangeCase& item : changeCases) {
        SCOPED_TRACE(item.name);
        EthernetInterfaceConfiguration stored = configured();
        EthernetInterfaceConfiguration requested = configured();
        // This guards each case: the two records must start out equal, so any difference comes
        // from the change alone.
        ASSERT_TRUE(requested == stored);
        item.change(requested);
        EXPECT_EQ(requested == stored, item.stillEqual);
        EXPECT_EQ(requested != stored, !item.stillEqual);
        // Comparing in both directions catches an operator== that is not symmetric.
        EXPECT_EQ(stored == requested, item.stillEqual);
    }
}

TEST(EthernetInterfaceConfigurationTest, AssignmentCopiesEveryByte)
{
    EthernetInterfaceConfiguration source = configured();
    // A name filling the field, so without a terminating zero.
    ASSERT_TRUE(source.setInterfaceName("abcdefghijklmnop"));
    EthernetInterfaceConfiguration target;
    // The reference that assignment returns must be the target itself.
    EthernetInterfaceConfiguration& returned = (target = source);
    EXPECT_EQ(&returned, &target);
    EXPECT_TRUE(target == source);
    // memcmp covers all 16 name bytes, which operator== does not compare.
    EXPECT_EQ(std::memcmp(target._interfaceName, source._interfaceName, sizeof target._interfaceName), 0);
    EXPECT_EQ(target._reserved1, 0x11111111u);
    EXPECT_EQ(target._reserved2, 0x22222222u);
    EXPECT_EQ(target._reserved3, 0x33333333u);
    // With no zero byte in the field, the name read back is all 16 characters.
    EXPECT_EQ(target.getInterfaceName(), "abcdefghijklmnop");
}

TEST(EthernetInterfaceConfigurationTest, SelfAssignmentKeepsTheRecord)
{
    EthernetInterfaceConfiguration record = configured();
    EthernetInterfaceConfiguration& alias = record;
    // Assigning through an alias makes the source and the target the same object.
    record = alias;
    EXPECT_TRUE(record == configured());
    EXPECT_EQ(record.getInterfaceName(), "eth0");
    EXPECT_EQ(record._reserved3, 0x33333333u);
}

TEST(EthernetInterfaceConfigurationTest, DefaultRecordIsZero)
{
    EthernetInterfaceConfiguration record;
    for (char byte : record._interfaceName)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(record._ipAddressAllocation), 0u);
    EXPECT_FALSE(record._dhcpServer);
    EXPECT_EQ(record._ipAddress.s_addr, 0u);
    EXPECT_EQ(record._networkMaskLength, 0u);
    // The OR is zero only when all three reserved words are zero.
    EXPECT_EQ(record._reserved1 | record._reserved2 | record._reserved3, 0u);
    EXPECT_EQ(record.getInterfaceName(), "");
}

TEST(EthernetInterfaceConfigurationTest, AllocationValuesAreThoseOnTheWire)
{
    EXPECT_EQ(static_cast<std::uint32_t>(Allocation::automatic), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(Allocation::manual), 2u);
}

TEST(EthernetInterfaceConfigurationTest, AddressIsInNetworkByteOrder)
{
    EthernetInterfaceConfiguration record = configured();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record._ipAddress);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[3], 20);
}

struct NameCase {
    std::string name;
    bool accepted;
};

// 16 characters fill the field exactly and are accepted; 17 and more are refused.
const NameCase nameCases[] = {
    {"eth0", true},
    {"", true},
    {"eth0.4094", true},
    {std::string(15, 'x'), true},
    {std::string(16, 'y'), true},
    {std::string(17, 'z'), false},
    {std::string(100, 'z'), false},
};

TEST(EthernetInterfaceConfigurationTest, NameFitsTheFieldOrIsRefused)
{
    for (const NameCase& item : nameCases) {
        SCOPED_TRACE(item.name);
        EthernetInterfaceConfiguration record;
        // "previous-name" has 13 characters, longer than "eth0", so the padding check below has
        // leftover bytes to catch.
        ASSERT_TRUE(record.setInterfaceName("previous-name"));
        EXPECT_EQ(record.setInterfaceName(item.name), item.accepted);
        // A refused name must leave the earlier one untouched.
        std::string expected = item.accepted ? item.name : "previous-name";
        EXPECT_EQ(record.getInterfaceName(), expected);
        // Zero-padded: nothing of a longer earlier name is left behind.
        for (std::size_t i = expected.size(); i < sizeof record._interfaceName; ++i)
            EXPECT_EQ(record._interfaceName[i], 0) << "byte " << i;
    }
}

} // namespace
