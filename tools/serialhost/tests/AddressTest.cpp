/*
 * Checks parseAddress against a table of words. Decimal, hexadecimal and octal forms up to
 * 0xFFFFFFFF are taken with their values; overflow, trailing junk, spaces, signs, the empty word
 * and letters are refused.
 */
#include "tools/serialhost/SerialhostMain.h"

#include <gtest/gtest.h>

TEST(SerialhostAddress, OnlyAWholeNumberWithin32BitsIsTaken)
{
    struct Case {
        const char* word;
        bool taken;
        unsigned address;
    };
    const Case cases[] = {
        {"0x80020000", true, 0x80020000}, {"4096", true, 4096},     {"010", true, 8},
        {"0xFFFFFFFF", true, 0xFFFFFFFF}, {"0x100000000", false, 0}, {"0x8002zz", false, 0},
        {"12 ", false, 0},                {" 12", false, 0},         {"-1", false, 0},
        {"+1", false, 0},                 {"", false, 0},            {"abc", false, 0},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the word in any failure message.
        SCOPED_TRACE(c.word);
        unsigned address = 0;
        EXPECT_EQ(c.taken, Serialhost::parseAddress(c.word, address));
        // The address is compared only for words that are taken.
        if (c.taken) {
            EXPECT_EQ(c.address, address);
        }
    }
}
