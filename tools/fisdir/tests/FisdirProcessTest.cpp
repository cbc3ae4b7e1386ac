/*
 * Runs the built fisdir program as its own process against a simulated flash that the fixture lays
 * out, then checks the exit status, both output streams and the bytes left in flash. Each test
 * calls layOut to create the partitions and a FIS directory, runs the tool, and compares
 * partitions read back with copies taken before the run. The directory is read as 256-byte slots:
 * the label at the start of a slot, the length word at offset 32, and the words at 248 and 252.
 * The cases cover the label's place in the table relative to the directory, whole-name device
 * lookup, and each refusal leaving the flash unchanged.
 */
#include "libflashparts/tests/FlashFixture.h"
#include "tools/tests/ToolProcess.h"

#include <gtest/gtest.h>

using FlashBytes::Bytes;
using FlashBytes::descriptor;
using FlashBytes::word;

namespace {

// Erase block of the simulated flash; the directory partition is exactly one block, at 0xFF000,
// the last block of the 0x100000-byte device.
constexpr uint32_t _block = 0x1000;

// Runs the built fisdir with the arguments, under the fixture's unit root.
ToolOutcome fisdir(const std::vector<std::string>& arguments) { return ToolProcess::run("fisdir", arguments); }

// The result depends on both seed and position. (i * 31 + seed) alone repeats every 256 bytes, and
// the i >> 8 term breaks that repeat: with seed 9, byte 0 is 9 and byte 256 is 8. A write that
// lands in the wrong place therefore shows up in the comparisons.
Bytes pattern(size_t length, unsigned seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + seed) ^ (i >> 8));
    return bytes;
}

class FisdirTest : public ::testing::Test {
protected:
    std::string writeImage(const Bytes& bytes)
    {
        return _fixture.writeFile("image.bin", std::string(bytes.begin(), bytes.end()));
    }
    // Partitions in the order given (mtd1, mtd2, ...), each with a directory entry unless it has
    // none; the directory block holds them in the same order.
    void layOut(const std::vector<SimulatedFlash::Partition>& partitions, const std::vector<std::string>& withoutEntry = {})
    {
        // The MTD table lists the partitions in the order given, so the first is mtd1.
        _fixture.create(0x100000, _block, partitions);
        // Each slot number is the count of entries already added, so a partition without an entry
        // leaves no gap in the directory.
        std::vector<std::pair<size_t, Bytes>> slots;
        for (const SimulatedFlash::Partition& partition : partitions)
            if (std::find(withoutEntry.begin(), withoutEntry.end(), partition.label) == withoutEntry.end())
                slots.emplace_back(slots.size(), descriptor(partition.label, partition.offset, partition.size, 7));
        _fixture.put("FIS directory", FlashBytes::directory(_block, slots));
    }
    // The directory slot holding the label's entry.
    static size_t slotOf(const Bytes& directory, const std::string& label)
    {
        // Compares only the first label.size() bytes of each 256-byte slot, and returns SIZE_MAX
        // when no slot matches.
        for (size_t slot = 0; slot < directory.size() / 256; ++slot)
            if (std::string(reinterpret_cast<const char*>(&directory[slot * 256]), label.size()) == label)
                return slot;
        return SIZE_MAX;
    }

    FlashFixture _fixture;
};

// In the first layout settings is mtd2, listed before the directory; in the second it is mtd3,
// listed after it. The lookup must therefore not depend on where the directory stands in the
// table.
TEST_F(FisdirTest, WritesTheImageAndItsLengthWhereverTheLabelStandsInTheTable)
{
    struct Case {
        const char* what;
        std::vector<SimulatedFlash::Partition> partitions;
        const char* device;
    };
    const Case cases[] = {
        {"label before the directory",
         {{0, 0x0000, 0x10000, "kernel"}, {0, 0x10000, 0x40000, "settings"}, {0, 0xFF000, _block, "FIS directory"}},
         "/dev/mtd2"},
        {"label after the directory",
         {{0, 0x0000, 0x10000, "kernel"}, {0, 0xFF000, _block, "FIS directory"}, {0, 0x10000, 0x40000, "settings"}},
         "/dev/mtd3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layOut(c.partitions);
        // Settings starts as all zeros, so the 0xFF tail checked below can only come from an
        // erase. The kernel gets a pattern so that any stray write would show.
        _fixture.put("settings", Bytes(0x40000, 0x00));
        _fixture.put("kernel", pattern(0x10000, 1));
        Bytes before = _fixture.image();
        Bytes directoryBefore = _fixture.read("FIS directory");
        Bytes image = pattern(3000, 9);

        ToolOutcome run = fisdir({writeImage(image), c.device});
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("erasing\nwriting\n", run.out);

        Bytes settings = _fixture.read("settings");
        EXPECT_EQ(image, Bytes(settings.begin(), settings.begin() + 3000));
        // The 0x40000 - 3000 bytes past the image must read 0xFF, which shows the whole partition
        // was erased and not only the bytes that were written.
        EXPECT_EQ(Bytes(0x40000 - 3000, 0xFF), Bytes(settings.begin() + 3000, settings.end()));
        Bytes directory = _fixture.read("FIS directory");
        size_t entry = slotOf(directory, "settings") * 256;
        // Offset 32 takes the image length and 252 is cleared, while 248 keeps the 0x11111111 it
        // held before the run.
        EXPECT_EQ(3000u, word(directory, entry + 32));
        EXPECT_EQ(0u, word(directory, entry + 252));
        EXPECT_EQ(0x11111111u, word(directory, entry + 248));
        // Building the expected block from the copy taken before the run proves that no other byte
        // of the directory changed.
        Bytes expectedDirectory = directoryBefore;
        FlashBytes::putWord(expectedDirectory, entry + 32, 3000);
        FlashBytes::putWord(expectedDirectory, entry + 252, 0);
        EXPECT_EQ(expectedDirectory, directory);
        // Everything outside the target and the directory is as it was.
        Bytes after = _fixture.image();
        // Settings spans 0x10000 to 0x50000 in both layouts, so these two ranges hold the kernel
        // and everything between settings and the directory.
        EXPECT_EQ(Bytes(before.begin(), before.begin() + 0x10000), Bytes(after.begin(), after.begin() + 0x10000));
        EXPECT_EQ(Bytes(before.begin() + 0x50000, before.begin() + 0xFF000),
                  Bytes(after.begin() + 0x50000, after.begin() + 0xFF000));
    }
}

// Labels one to ten are mtd1 to mtd10, so a prefix match on mtd1 would also hit mtd10. The
// sixteen-character label on mtd11 is the case the test name calls a name without a NUL.
TEST_F(FisdirTest, FindsTheDeviceByItsWholeNameAndNamesWithoutANul)
{
    std::vector<SimulatedFlash::Partition> partitions;
    const char* labels[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
    for (uint32_t i = 0; i < 10; ++i)
        partitions.push_back({0, i * 0x2000, 0x2000, labels[i]});
    partitions.push_back({0, 0x20000, 0x2000, "abcdefghijklmnop"});
    partitions.push_back({0, 0xFF000, _block, "FIS directory"});
    layOut(partitions);

    struct Case {
        const char* device;
        const char* label;
    };
    const Case cases[] = {{"/dev/mtd1", "one"}, {"/dev/mtd10", "ten"}, {"/dev/mtd11", "abcdefghijklmnop"}};
    // Each run writes a different length (100, 200, 300), so each entry's word shows which run
    // reached it.
    unsigned length = 100;
    for (const Case& c : cases) {
        ToolOutcome run = fisdir({writeImage(pattern(length, length)), c.device});
        EXPECT_EQ(0, run.status) << c.device << run.out << run.err;
        Bytes directory = _fixture.read("FIS directory");
        EXPECT_EQ(length, word(directory, slotOf(directory, c.label) * 256 + 32)) << c.device;
        length += 100;
    }
    Bytes directory = _fixture.read("FIS directory");
    // Entry two (mtd2) was never a target, so it must still hold the 7 that layOut wrote.
    EXPECT_EQ(7u, word(directory, slotOf(directory, "two") * 256 + 32));
}

TEST_F(FisdirTest, RefusesWithItsMessagesAndLeavesTheFlashAsItWas)
{
    // orphan is mtd3 and has no directory entry, so the search for it runs past the end of the
    // directory device.
    layOut({{0, 0x0000, 0x10000, "kernel"},
            {0, 0x10000, 0x40000, "settings"},
            {0, 0x50000, 0x1000, "orphan"},
            {0, 0xFF000, _block, "FIS directory"}},
           {"orphan"});
    _fixture.put("settings", pattern(0x40000, 3));
    std::string small = writeImage(pattern(10, 1));
    // One byte larger than the 0x40000-byte settings partition.
    std::string large = _fixture.writeFile("large.bin", std::string(0x40001, 'x'));
    std::string missing = _fixture.root() + "/missing.bin";

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::string usage = "usage: fisdir <image file> <mtd device, such as /dev/mtd3>\n";
    // A wrong argument count gives exit status 1 with the usage text on stderr; every other
    // refusal reports on stdout and gives status 255.
    const Case cases[] = {
        {{}, 1, "", usage},
        {{small}, 1, "", usage},
        {{small, "/dev/mtd2", "extra"}, 1, "", usage},
        {{missing, "/dev/mtd2"}, 255, "Couldn't open\n" + missing + "\n", ""},
        {{small, "/dev/mtd9"}, 255, "Couldn't open\n/dev/mtd9\n", ""},
        {{small, "/dev/mtd3"}, 255, "lseek failed!\n", ""},
        {{large, "/dev/mtd2"}, 255,
         "image " + large + " of 262145 bytes does not fit mtd2 \"settings\" of 262144 bytes\n", ""},
    };
    Bytes before = _fixture.image();
    for (const Case& c : cases) {
        ToolOutcome run = fisdir(c.arguments);
        std::string what = c.arguments.empty() ? "no arguments" : c.arguments.back();
        EXPECT_EQ(c.status, run.status) << what;
        EXPECT_EQ(c.out, run.out) << what;
        EXPECT_EQ(c.err, run.err) << what;
        EXPECT_TRUE(before == _fixture.image()) << what;
    }

    // Without a directory partition in the table.
    _fixture.create(0x100000, _block, {{0, 0, 0x10000, "kernel"}});
    // With only the kernel in the table there is no directory partition, and the tool refuses with
    // its own message.
    ToolOutcome run = fisdir({small, "/dev/mtd1"});
    EXPECT_EQ(255, run.status);
    EXPECT_EQ("failed to find fis dir\n", run.out);
}

}  // namespace
