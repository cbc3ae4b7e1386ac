/*
 * Checks that the parser keeps only the three well-formed lines, skipping the header, a garbage
 * line and a line without quotes, and that it reads numbers, sizes and labels correctly.
 */
#include "mtd/MtdTable.h"

#include <gtest/gtest.h>

namespace {

TEST(MtdTable, ReadsTheKernelsLinesAndSkipsOthers)
{
    MtdTable table("dev:    size   erasesize  name\n"
                   "mtd0: 00800000 00010000 \"physmap-flash.0\"\n"
                   "mtd1: 00040000 00010000 \"RedBoot\"\n"
                   "garbage line\n"
                   "mtd10: 00010000 00010000 \"FIS directory\"\n"
                   "mtd2: 00040000 00010000 no quotes\n");
    ASSERT_EQ(3u, table.entries().size());
    const MtdTable::Entry* directory = table.findLabel("FIS directory");
    ASSERT_NE(nullptr, directory);
    EXPECT_EQ("mtd10", directory->name);
    // Shows that a two-digit device number is read whole.
    EXPECT_EQ(10, directory->number);
    EXPECT_EQ(0x10000u, directory->size);
    EXPECT_EQ(0x10000u, directory->eraseSize);
    EXPECT_EQ("RedBoot", table.findName("mtd1")->label);
    // Null because that line had no quotes and was skipped.
    EXPECT_EQ(nullptr, table.findName("mtd2"));
    EXPECT_EQ("mtd0", table.largest()->name);
}

}  // namespace
