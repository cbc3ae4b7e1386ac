/*
 * Runs Mtd and MtdDevice against a FlashFixture's simulated flash: 0x10000 bytes with 0x1000-byte
 * erase blocks holding "kernel", "settings" and "FIS directory". The tests cover lookup by label,
 * the unit-root check, channel rules (bit clearing, whole-block erase, seek limits), erase before
 * write and verify, refusal of oversized data, writes and erases torn by a power cut, and deleting
 * and re-adding partitions with the kernel's numbering.
 */
#include "framework/LogCapture.h"
#include "libflashparts/tests/FlashFixture.h"
#include "mtd/Mtd.h"
#include "mtd/MtdDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using FlashBytes::Bytes;

namespace {

constexpr uint32_t _block = 0x1000;

class MtdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Listed in this order; the tests expect kernel as mtd1, settings as mtd2 and FIS
        // directory as mtd3.
        _fixture.create(0x10000, _block,
                        {{0, 0x0000, 0x4000, "kernel"}, {0, 0x4000, 0x2000, "settings"}, {0, 0xF000, _block, "FIS directory"}});
    }
    static Bytes pattern(size_t length, unsigned char seed)
    {
        Bytes bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(seed + i * 13);
        return bytes;
    }

    FlashFixture _fixture;
};

TEST_F(MtdTest, FindsDevicesByLabelWithTheKernelsNumbers)
{
    Mtd mtd("/proc/mtd", true);
    MtdDevice* settings = mtd.getDeviceByLabel("settings");
    ASSERT_NE(nullptr, settings);
    EXPECT_EQ(2, settings->getPartitionNumber());
    EXPECT_EQ(0x2000u, settings->getSize());
    EXPECT_EQ(_block, settings->getEraseSize());
    EXPECT_EQ(nullptr, mtd.getDeviceByLabel("setting"));
    // The largest device is the whole flash, 0x10000 bytes.
    EXPECT_EQ(0x10000u, mtd.getFlashSize());
}

TEST_F(MtdTest, TestModeWithoutAUnitRootIsRefused)
{
    unsetenv("ZENTAR_ROOT");
    EXPECT_THROW(Mtd("/proc/mtd", true), std::runtime_error);
    // Puts ZENTAR_ROOT back to the fixture's root for the tests that follow.
    setenv("ZENTAR_ROOT", _fixture.root().c_str(), 1);
}

TEST_F(MtdTest, TheSimulatedFlashOnlyClearsBitsAndEraseSetsWholeBlocks)
{
    // mtd1 is the 0x4000-byte "kernel" partition.
    std::unique_ptr<MtdChannel> channel = MtdBackend::create()->open("/dev/mtd1", O_RDWR);
    ASSERT_NE(nullptr, channel);
    const unsigned char first[2] = {0xF0, 0x3C};
    const unsigned char second[2] = {0x0F, 0xFF};
    ASSERT_EQ(2, channel->write(first, 2));
    ASSERT_EQ(0, channel->seek(0));
    ASSERT_EQ(2, channel->write(second, 2));
    Bytes kernel = _fixture.read("kernel");
    // 0xF0 AND 0x0F is 0x00, and 0x3C AND 0xFF stays 0x3C: the second write only cleared bits.
    EXPECT_EQ(0x00, kernel[0]);
    EXPECT_EQ(0x3C, kernel[1]);

    // Half a block is refused, and so is 0x5000, which passes the 0x4000-byte device; one whole
    // block is accepted.
    EXPECT_NE(0, channel->erase(0, _block / 2));
    EXPECT_NE(0, channel->erase(0, 0x5000));
    ASSERT_EQ(0, channel->erase(0, _block));
    // All 0x4000 bytes read 0xFF: the written first block was erased and the rest was never
    // written.
    EXPECT_EQ(Bytes(0x4000, 0xFF), _fixture.read("kernel"));
    // A position past the end is refused; exactly the end is accepted.
    EXPECT_EQ(-1, channel->seek(0x4001));
    EXPECT_EQ(0x4000, channel->seek(0x4000));
    // No mtd10 is in the fixture's table, so open fails.
    EXPECT_EQ(nullptr, MtdBackend::create()->open("/dev/mtd10", O_RDWR));
}

TEST_F(MtdTest, WriteMemoryErasesFirstAndVerifyFindsTheBytes)
{
    Mtd mtd("/proc/mtd", true);
    MtdDevice& kernel = *mtd.getDeviceByLabel("kernel");
    Bytes old = pattern(0x1800, 1);
    Bytes fresh = pattern(0x1800, 99);
    EXPECT_EQ(0x1800, kernel.writeMemory(old.data(), 0x1800));
    // Without an erase, the AND of the old and new patterns would make the verify below fail.
    EXPECT_EQ(0x1800, kernel.writeMemory(fresh.data(), 0x1800));
    EXPECT_EQ(0x1800, kernel.verifyMemory(fresh.data(), 0x1800));
    Bytes flashed = _fixture.read("kernel");
    EXPECT_EQ(fresh, Bytes(flashed.begin(), flashed.begin() + 0x1800));
    // Only the blocks the data covers are erased.
    EXPECT_EQ(Bytes(0x2000, 0xFF), Bytes(flashed.begin() + 0x2000, flashed.end()));

    LogCapture log;
    // The old pattern differs from what is now in flash at its first byte.
    EXPECT_THROW(kernel.verifyMemory(old.data(), 0x1800), std::runtime_error);
    EXPECT_TRUE(log.mentions("differs from what was written at offset 0x0"));
}

TEST_F(MtdTest, DataLargerThanTheDeviceIsRefusedBeforeAnythingIsErased)
{
    Mtd mtd("/proc/mtd", true);
    Bytes old = pattern(0x100, 3);
    _fixture.put("settings", old);
    Bytes big(0x2001, 0);
    // One byte more than the 0x2000-byte settings partition.
    EXPECT_THROW(mtd.getDeviceByLabel("settings")->writeMemory(big.data(), 0x2001), std::runtime_error);
    Bytes flashed = _fixture.read("settings");
    EXPECT_EQ(old, Bytes(flashed.begin(), flashed.begin() + 0x100));
}

TEST_F(MtdTest, APowerCutTearsTheWriteAndItIsAnError)
{
    Mtd mtd("/proc/mtd", true);
    MtdDevice& kernel = *mtd.getDeviceByLabel("kernel");
    _fixture.flash().setPowerCut(2, false);  // the erase passes, the write is torn
    Bytes image = pattern(0x800, 5);
    EXPECT_THROW(kernel.writeMemory(image.data(), 0x800), std::runtime_error);
    EXPECT_EQ("off", _fixture.flash().powerState());
    // With the power still off, reading back fails too.
    EXPECT_THROW(kernel.verifyMemory(image.data(), 0x10), std::runtime_error);
    _fixture.flash().powerOn();
    Bytes flashed = _fixture.read("kernel");
    // Only the first 0x400 bytes landed before the cut; the next 0x400 are still erased.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 0x400), Bytes(flashed.begin(), flashed.begin() + 0x400));
    EXPECT_EQ(Bytes(0x400, 0xFF), Bytes(flashed.begin() + 0x400, flashed.begin() + 0x800));

    // A torn erase leaves a block part erased, part as it was.
    _fixture.put("settings", Bytes(0x2000, 0));
    _fixture.flash().setPowerCut(1, false);
    EXPECT_THROW(mtd.getDeviceByLabel("settings")->eraseAllSectors(), std::runtime_error);
    _fixture.flash().powerOn();
    Bytes settings = _fixture.read("settings");
    // The front of settings was erased to 0xFF while its end kept the zeros.
    EXPECT_EQ(0xFF, settings.front());
    EXPECT_EQ(0x00, settings.back());
}

TEST_F(MtdTest, PartitionsAreDeletedAndAddedAsTheKernelDoes)
{
    Mtd mtd("/proc/mtd", true);
    MtdDevice& settings = *mtd.getDeviceByLabel("settings");
    Bytes moved = pattern(0x100, 7);
    // Puts bytes through the whole-flash device at 0x8000, where settings is re-added below, to
    // show that adding a partition keeps the flash contents.
    _fixture.put("physmap-flash.0", moved, 0x8000);

    // settings still occupies 0x4000 to 0x6000, so a partition at 0x5000 overlaps it.
    EXPECT_THROW(settings.addPartition(0x5000, 0x1000), std::runtime_error);  // overlaps itself
    settings.deletePartition();
    EXPECT_EQ(std::string::npos, _fixture.table().find("settings"));
    EXPECT_THROW(settings.addPartition(0x3000, 0x2000), std::runtime_error);  // overlaps kernel
    EXPECT_THROW(settings.addPartition(0x8800, 0x1000), std::runtime_error);  // not on a block
    EXPECT_THROW(settings.addPartition(0xF000, 0x2000), std::runtime_error);  // past the flash
    settings.addPartition(0x8000, 0x3000);
    // 2 is the lowest free number while kernel holds 1 and FIS directory holds 3.
    EXPECT_EQ(2, settings.getPartitionNumber());
    EXPECT_EQ(0x3000u, settings.getSize());
    EXPECT_NE(std::string::npos, _fixture.table().find("mtd2: 00003000 00001000 \"settings\"\n"));
    Bytes flashed = _fixture.read("settings");
    // The new partition reads the bytes put at 0x8000: adding erases nothing.
    EXPECT_EQ(moved, Bytes(flashed.begin(), flashed.begin() + 0x100));

    // A new partition takes the lowest free number.
    Mtd again("/proc/mtd", true);
    again.getDeviceByLabel("kernel")->deletePartition();
    again.getDeviceByLabel("settings")->deletePartition();
    again.getDeviceByLabel("settings")->addPartition(0x8000, 0x3000);
    // Deleting mtd1 and mtd2 frees both, and the new partition takes 1.
    EXPECT_EQ(1, again.getDeviceByLabel("settings")->getPartitionNumber());
}

}  // namespace
