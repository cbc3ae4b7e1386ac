/*
 * Checks that DottedAddress round-trips four-part decimal texts, through both an in_addr and a
 * host-order integer. It also checks that parse refuses short forms, names, out-of-range parts,
 * extra parts, leading spaces and hexadecimal, and leaves its output untouched when it does.
 */
#include "net/DottedAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

TEST(DottedAddress, FormatsAndParsesFourDecimalParts)
{
    for (const char* text : {"0.0.0.0", "192.168.0.1", "255.255.255.255", "10.20.30.40"}) {
        SCOPED_TRACE(text);
        in_addr address{};
        ASSERT_TRUE(DottedAddress::parse(text, address));
        EXPECT_EQ(text, DottedAddress::format(address));
        EXPECT_EQ(text, DottedAddress::format(ntohl(address.s_addr)));
    }
}

TEST(DottedAddress, RefusesShortFormsNamesAndJunkLeavingTheAddressAlone)
{
    for (const char* text : {"", "192.168.1", "10", "localhost", "256.0.0.1", "1.2.3.4.5", " 1.2.3.4", "0x7f.0.0.1"}) {
        SCOPED_TRACE(text);
        in_addr address{};
        // A known value is preset, so the format check below proves that a refused parse writes
        // nothing.
        address.s_addr = htonl(0x01020304);
        EXPECT_FALSE(DottedAddress::parse(text, address));
        EXPECT_FALSE(DottedAddress::isValid(text));
        EXPECT_EQ("1.2.3.4", DottedAddress::format(address));
    }
}
