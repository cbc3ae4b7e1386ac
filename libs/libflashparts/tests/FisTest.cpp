/*
 * Tests the FIS directory reader against a simulated flash of four MTD partitions, created fresh
 * for each test. Each test writes descriptor slots into the directory block, constructs Fis, and
 * checks the entries it finds and the block that update writes back. It also checks how partition
 * writes record lengths in the descriptors. The expectations fix the layout: 256-byte slots,
 * entries packed in name order, 0xFF after them, and the length and checksum words at fixed slot
 * offsets.
 */
#include "framework/LogCapture.h"
#include "libflashparts/Fis.h"
#include "libflashparts/tests/FlashFixture.h"
#include "mtd/Mtd.h"
#include "mtd/MtdDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

using FlashBytes::Bytes;
using FlashBytes::descriptor;
using FlashBytes::word;

namespace {

// This is the erase block size; the directory partition is exactly one block.
constexpr uint32_t _block = 0x1000;

class FisTest : public ::testing::Test {
protected:
    // kernel, applications, a 16-byte label and the directory; "ghost" has a descriptor only.
    void SetUp() override
    {
        // The third label is exactly 16 characters, the longest name the directory tests below
        // expect to match.
        _fixture.create(0x40000, _block,
                        {{0, 0x00000, 0x10000, "kernel"},
                         {0, 0x10000, 0x20000, "applications"},
                         {0, 0x30000, 0x4000, "abcdefghijklmnop"},
                         {0, 0x3F000, _block, "FIS directory"}});
    }
    void putDirectory(const std::vector<std::pair<size_t, Bytes>>& slots)
    {
        // Slots are numbered by index, not by byte offset.
        _fixture.put("FIS directory", FlashBytes::directory(_block, slots));
    }

    FlashFixture _fixture;
};

TEST_F(FisTest, AMissingDirectoryPartitionIsARuntimeError)
{
    try {
        // No partition in the layout is labelled "FIS index".
        Fis fis("/proc/mtd", "FIS index", false);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The message is compared exactly, so any change to its text breaks this test.
        EXPECT_STREQ("Fis::Fis Could not find Fis Directory partitian\"FIS index\"", error.what());
    }
}

TEST_F(FisTest, ScansTheWholeBlockAndPacksTheEntriesInNameOrder)
{
    Bytes kernel = descriptor("kernel", 0, 0x10000, 100);
    Bytes applications = descriptor("applications", 0x10000, 0x20000);
    Bytes directory = descriptor("FIS directory", 0x3F000, _block);
    // Slot 5 follows the empty slots 2 to 4, which shows the whole block is scanned rather than
    // stopping at the first gap.
    putDirectory({{0, kernel}, {1, applications}, {5, directory}});

    Fis fis("/proc/mtd", "FIS directory", false);
    ASSERT_EQ(3u, fis.getDirectory().size());
    // A name absent from the directory gives nullptr.
    EXPECT_EQ(nullptr, fis.getPartitionByName("settings"));
    fis.update();

    Bytes block = _fixture.read("FIS directory");
    // After update the entries fill slots 0 to 2 in byte order, and "FIS directory" comes first
    // because uppercase sorts before lowercase.
    EXPECT_EQ(directory, Bytes(block.begin(), block.begin() + 256));
    EXPECT_EQ(applications, Bytes(block.begin() + 256, block.begin() + 512));
    EXPECT_EQ(kernel, Bytes(block.begin() + 512, block.begin() + 768));
    // The remaining _block - 768 bytes are 0xFF.
    EXPECT_EQ(Bytes(_block - 768, 0xFF), Bytes(block.begin() + 768, block.end()));
}

TEST_F(FisTest, KeepsTheFirstOfTwoSlotsWithOneNameAndReadsAtMostSixteenNameBytes)
{
    putDirectory({{0, descriptor("kernel", 0, 0x10000)},
                  {1, descriptor("kernel", 0, 0x8000)},
                  {2, descriptor("abcdefghijklmnop", 0x30000, 0x4000)},
                  {3, descriptor("FIS directory", 0x3F000, _block)}});
    Fis fis("/proc/mtd", "FIS directory", false);
    // The two "kernel" slots become one entry, and the check on the next line shows the first
    // slot's size is the one kept.
    EXPECT_EQ(3u, fis.getDirectory().size());
    EXPECT_EQ(0x10000u, fis.getPartitionByName("kernel")->getFisImageDescriptor()->size);
    FisPartition* unterminated = fis.getPartitionByName("abcdefghijklmnop");
    ASSERT_NE(nullptr, unterminated);
    ASSERT_NE(nullptr, unterminated->getMtdDevice());
    // The unterminated 16-byte name still finds its MTD partition by label.
    EXPECT_EQ("abcdefghijklmnop", unterminated->getMtdDevice()->getLabel());
}

TEST_F(FisTest, AWriteRecordsItsLengthInTheBufferAndReachesTheDirectoryAtTheNextUpdate)
{
    putDirectory({{0, descriptor("kernel", 0, 0x10000, 77)}, {1, descriptor("FIS directory", 0x3F000, _block)}});
    Fis fis("/proc/mtd", "FIS directory", false);
    Bytes before = _fixture.read("FIS directory");
    Bytes image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 7);

    FisPartition* kernel = fis.getPartitionByName("kernel");
    // The write updates only the in-memory descriptor: it sets the data length and zeroes both
    // checksums. The directory in flash stays unchanged until update, as the check on before
    // shows.
    kernel->writeMemory(image.data(), static_cast<unsigned>(image.size()));
    EXPECT_EQ(1000u, kernel->getFisImageDescriptor()->dataLength);
    EXPECT_EQ(0u, kernel->getFisImageDescriptor()->descriptorChecksum);
    EXPECT_EQ(0u, kernel->getFisImageDescriptor()->fileChecksum);
    // verifyMemory returns the number of bytes that matched.
    EXPECT_EQ(1000, kernel->verifyMemory(image.data(), static_cast<unsigned>(image.size())));
    EXPECT_EQ(before, _fixture.read("FIS directory"));
    Bytes flashed = _fixture.read("kernel");
    EXPECT_EQ(image, Bytes(flashed.begin(), flashed.begin() + 1000));

    fis.update();
    Bytes after = _fixture.read("FIS directory");
    size_t slot = 256;  // "FIS directory" sorts before "kernel"
    // The data length word sits at slot offset 32 and the two checksum words at 248 and 252.
    EXPECT_EQ(1000u, word(after, slot + 32));
    EXPECT_EQ(0u, word(after, slot + 248));
    EXPECT_EQ(0u, word(after, slot + 252));
}

TEST_F(FisTest, WritesAndVerifiesAFile)
{
    putDirectory({{0, descriptor("applications", 0x10000, 0x20000)}, {1, descriptor("FIS directory", 0x3F000, _block)}});
    Fis fis("/proc/mtd", "FIS directory", false);
    char path[] = "/tmp/fisimageXXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::string text(70000, 'x');
    ASSERT_EQ(ssize_t(text.size()), write(file, text.data(), text.size()));

    FisPartition* applications = fis.getPartitionByName("applications");
    // writeFile returns the bytes written and records them as the data length.
    EXPECT_EQ(70000, applications->writeFile(file));
    EXPECT_EQ(70000u, applications->getFisImageDescriptor()->dataLength);
    EXPECT_EQ(70000, applications->verifyFile(file));
    // The file is replaced by 3 different bytes, so verification must now throw.
    ASSERT_EQ(0, ftruncate(file, 0));
    ASSERT_EQ(3, pwrite(file, "abc", 3, 0));
    EXPECT_THROW(applications->verifyFile(file), std::runtime_error);
    close(file);
    unlink(path);
}

TEST_F(FisTest, AnEntryWithoutAnMtdPartitionHasNoDeviceAndRefusesWrites)
{
    // No MTD partition carries the label "ghost", so the entry is known only from its descriptor.
    putDirectory({{0, descriptor("ghost", 0x20000, 0x1000, 5)}, {1, descriptor("FIS directory", 0x3F000, _block)}});
    Fis fis("/proc/mtd", "FIS directory", false);
    FisPartition* ghost = fis.getPartitionByName("ghost");
    ASSERT_NE(nullptr, ghost);
    EXPECT_EQ(nullptr, ghost->getMtdDevice());
    // Collects the log output so the check at the end can look for the error line.
    LogCapture log;
    const char bytes[4] = {1, 2, 3, 4};
    // The refused write throws, logs an error and leaves the descriptor's data length at 5.
    EXPECT_THROW(ghost->writeMemory(bytes, 4), std::runtime_error);
    EXPECT_EQ(5u, ghost->getFisImageDescriptor()->dataLength);
    EXPECT_TRUE(log.contains(SystemLogInterface::Error, "FisPartition::writeMemory \"ghost\" has no MTD partition\n"));
}

}  // namespace
