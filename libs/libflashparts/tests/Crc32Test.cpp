/*
 * Checks Crc32 against fixed expected values and against the fixture's separate bitwise CRC. It
 * also checks that continuing a CRC over a second piece equals one pass over the whole text.
 */
#include "libflashparts/Crc32.h"
#include "libflashparts/tests/FlashFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Crc32, ChecksTheRecordVariantAgainstKnownValuesAndABitwiseCrc)
{
    struct Case {
        std::string text;
        unsigned expected;
    };
    const Case cases[] = {
        {"123456789", 0x2DFD2D88},
        {"abc", 0xCA6598D0},
        {"", 0},
    };
    Crc32 crc;
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
        // The fixture's bitwise CRC is an independent implementation, so both must agree on every
        // case, including the empty text.
        EXPECT_EQ(c.expected, crc.crc32(bytes, static_cast<int>(c.text.size()))) << c.text;
        EXPECT_EQ(FlashBytes::crc(bytes, c.text.size()), crc.crc32(bytes, static_cast<int>(c.text.size()))) << c.text;
    }
}

TEST(Crc32, AccumulatesAcrossPieces)
{
    Crc32 crc;
    const auto* text = reinterpret_cast<const unsigned char*>("123456789");
    // The result over the first 4 bytes is fed in as the running value for the remaining 5.
    EXPECT_EQ(0x2DFD2D88u, crc.crc32_accumulate(crc.crc32(text, 4), text + 4, 5));
}

}  // namespace
