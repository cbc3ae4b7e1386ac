/*
 * Tests FisDirectoryInstall on a simulated flash: staging fisPartition elements of a RedBoot
 * configuration XML into the in-memory Fis, committing the staged layout to the FIS directory and
 * the MTD partition table, refusing layouts that cannot be made with nothing written, and keeping
 * the RedBoot configuration record valid when its partition shrinks. Every test stages with
 * parseAndStageFisDirectoryXml before commitChangesToFlash.
 */
#include "framework/LogCapture.h"
#include "framework/Xml.h"
#include "libflashparts/Fis.h"
#include "libflashparts/RedbootFlashConfig.h"
#include "libflashparts/tests/FlashFixture.h"
#include "mtd/Mtd.h"
#include "mtd/MtdDevice.h"
#include "updater/FisDirectoryInstall.h"

#include <gtest/gtest.h>

#include <stdexcept>

using FlashBytes::Bytes;
using FlashBytes::descriptor;
using FlashBytes::word;

namespace {

constexpr uint32_t _block = 0x1000;

class FisDirectoryInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 1 MiB of flash: RedBoot config at 0-0x2000, kernel at 0x2000-0x6000, settings at
        // 0x6000-0x8000 and the directory in the block at 0xF000.
        _fixture.create(0x100000, _block,
                        {{0, 0x0000, 0x2000, "RedBoot config"},
                         {0, 0x2000, 0x4000, "kernel"},
                         {0, 0x6000, 0x2000, "settings"},
                         {0, 0xF000, _block, "FIS directory"}});
        // The directory also lists "ghost" at 0x40000, to which the fixture gives no partition;
        // its entry must survive a commit and still have no MTD device.
        _fixture.put("FIS directory", FlashBytes::directory(_block, {{0, descriptor("RedBoot config", 0, 0x2000)},
                                                                    {1, descriptor("kernel", 0x2000, 0x4000, 10)},
                                                                    {2, descriptor("settings", 0x6000, 0x2000)},
                                                                    {3, descriptor("FIS directory", 0xF000, _block)},
                                                                    {4, descriptor("ghost", 0x40000, 0x1000)}}));
        // Filled with 0x5A so that an erase shows as 0xFF.
        _fixture.put("settings", Bytes(0x2000, 0x5A));
    }
    void load(const std::string& elements)
    {
        std::string directory = _fixture.writeRedbootXml(elements);
        _xml = std::make_unique<Xml>("redbootConfiguration.xml", "redbootConfiguration.xsd");
        ASSERT_TRUE(_xml->validate(directory));
        // Rereads the directory from flash on each call, so each loop pass below starts from the
        // flash as it is then.
        _fis = std::make_unique<Fis>("/proc/mtd", "FIS directory", true);
    }
    const FisImageDescriptor& staged(const std::string& name)
    {
        // Reads the in-memory Fis, so it shows staged values even while the flash is unchanged.
        return *_fis->getPartitionByName(name)->getFisImageDescriptor();
    }

    FlashFixture _fixture;
    std::unique_ptr<Xml> _xml;
    std::unique_ptr<Fis> _fis;
};

TEST_F(FisDirectoryInstallTest, StagesHexadecimalValuesWithOrWithout0xAndKeepsFieldsItCannotRead)
{
    // Values are hexadecimal with or without 0x or 0X: "100000" stages as 0x100000 and "8000" as
    // 0x8000. The unreadable base "zz" leaves settings at 0x6000 while its length still becomes
    // 0x4000.
    load("<fisPartition name=\"kernel\" flashBaseAddress=\"0x8000\" memoryBaseAddress=\"100000\" "
         "imageLength=\"8000\" entryPoint=\"0X100000\"/>\n"
         "<fisPartition name=\"settings\" flashBaseAddress=\"zz\" imageLength=\"0x4000\"/>\n"
         "<fisPartition name=\"nothere\" flashBaseAddress=\"0x1000\"/>\n");
    Bytes before = _fixture.read("FIS directory");
    LogCapture log;
    FisDirectoryInstall(*_fis, *_xml).parseAndStageFisDirectoryXml();

    EXPECT_EQ(0x8000u, staged("kernel").flashBase);
    EXPECT_EQ(0x100000u, staged("kernel").memoryBase);
    EXPECT_EQ(0x8000u, staged("kernel").size);
    EXPECT_EQ(0x100000u, staged("kernel").entryPoint);
    EXPECT_EQ(0x6000u, staged("settings").flashBase);
    EXPECT_EQ(0x4000u, staged("settings").size);
    EXPECT_EQ(0u, staged("settings").entryPoint);
    EXPECT_EQ(2u, log.count("Failed parse fisPartition to get address\n"));
    EXPECT_TRUE(log.mentions("\"zz\" holds no hexadecimal number"));
    // Staging alone writes nothing to flash.
    EXPECT_EQ(before, _fixture.read("FIS directory"));
}

TEST_F(FisDirectoryInstallTest, CommitsTheLayoutAndRecreatesThePartitionsWithTheirNumbers)
{
    // Kernel moves to 0x8000-0xE000 and settings to 0x2000-0x6000, where the kernel was;
    // erase="true" makes settings read all 0xFF afterwards instead of 0x5A.
    load("<fisPartition name=\"kernel\" flashBaseAddress=\"0x8000\" memoryBaseAddress=\"0\" imageLength=\"0x6000\" "
         "entryPoint=\"0\"/>\n"
         "<fisPartition name=\"settings\" flashBaseAddress=\"0x2000\" memoryBaseAddress=\"0\" imageLength=\"0x4000\" "
         "entryPoint=\"0\" erase=\"true\"/>\n");
    FisDirectoryInstall install(*_fis, *_xml);
    install.parseAndStageFisDirectoryXml();
    install.commitChangesToFlash();

    std::string table = _fixture.table();
    // Each directory index i comes back as mtd(i+1) with its new size, e.g. kernel at index 1 as
    // mtd2 of 0x6000 bytes.
    EXPECT_NE(std::string::npos, table.find("mtd1: 00002000 00001000 \"RedBoot config\"\n")) << table;
    EXPECT_NE(std::string::npos, table.find("mtd2: 00006000 00001000 \"kernel\"\n")) << table;
    EXPECT_NE(std::string::npos, table.find("mtd3: 00004000 00001000 \"settings\"\n")) << table;
    EXPECT_NE(std::string::npos, table.find("mtd4: 00001000 00001000 \"FIS directory\"\n")) << table;
    EXPECT_EQ(Bytes(0x4000, 0xFF), _fixture.read("settings"));

    // A second Fis reads the committed directory from flash: all five entries remain, ghost still
    // without an MTD device.
    Fis reread("/proc/mtd", "FIS directory", true);
    EXPECT_EQ(5u, reread.getDirectory().size());
    EXPECT_EQ(0x8000u, reread.getPartitionByName("kernel")->getFisImageDescriptor()->flashBase);
    EXPECT_EQ(0x4000u, reread.getPartitionByName("settings")->getFisImageDescriptor()->size);
    EXPECT_EQ(nullptr, reread.getPartitionByName("ghost")->getMtdDevice());
}

TEST_F(FisDirectoryInstallTest, ALayoutThatCannotBeMadeIsRefusedWithNothingWritten)
{
    // Kernel at 0x6000-0xA000 overlaps settings, 0x2800 is not on a 0x1000 block boundary, 0xFF000
    // plus 0x4000 ends at 0x103000 past the 1 MiB flash, and a length of 0 is empty.
    const char* layouts[] = {
        "<fisPartition name=\"kernel\" flashBaseAddress=\"0x6000\" memoryBaseAddress=\"0\" imageLength=\"0x4000\" "
        "entryPoint=\"0\"/>",
        "<fisPartition name=\"kernel\" flashBaseAddress=\"0x2800\" memoryBaseAddress=\"0\" imageLength=\"0x1000\" "
        "entryPoint=\"0\"/>",
        "<fisPartition name=\"kernel\" flashBaseAddress=\"0xFF000\" memoryBaseAddress=\"0\" imageLength=\"0x4000\" "
        "entryPoint=\"0\"/>",
        "<fisPartition name=\"kernel\" flashBaseAddress=\"0x20000\" memoryBaseAddress=\"0\" imageLength=\"0\" "
        "entryPoint=\"0\"/>",
    };
    for (const char* layout : layouts) {
        load(layout);
        Bytes directory = _fixture.read("FIS directory");
        std::string table = _fixture.table();
        FisDirectoryInstall install(*_fis, *_xml);
        // Staging takes every layout; only the commit refuses, and before writing, so the
        // directory bytes and the partition table match the copies taken above.
        install.parseAndStageFisDirectoryXml();
        EXPECT_THROW(install.commitChangesToFlash(), std::runtime_error) << layout;
        EXPECT_EQ(directory, _fixture.read("FIS directory")) << layout;
        EXPECT_EQ(table, _fixture.table()) << layout;
    }
}

TEST_F(FisDirectoryInstallTest, PartitionsNumberedPastTheDirectorysCountAreRecreatedToo)
{
    // "spare" is not in the directory, so the directory's last partition is numbered 3 with two
    // entries: it must come back all the same.
    _fixture.create(0x10000, _block,
                    {{0, 0x0000, 0x1000, "spare"}, {0, 0x1000, 0x2000, "kernel"}, {0, 0xF000, _block, "FIS directory"}});
    _fixture.put("FIS directory", FlashBytes::directory(_block, {{0, descriptor("kernel", 0x1000, 0x2000)},
                                                                {1, descriptor("FIS directory", 0xF000, _block)}}));
    load("<fisPartition name=\"kernel\" flashBaseAddress=\"0x1000\" memoryBaseAddress=\"0\" imageLength=\"0x3000\" "
         "entryPoint=\"0\"/>");
    FisDirectoryInstall install(*_fis, *_xml);
    install.parseAndStageFisDirectoryXml();
    install.commitChangesToFlash();
    std::string table = _fixture.table();
    // Kernel grows to 0x1000-0x4000, clear of spare at 0-0x1000, and both it and the directory
    // keep their numbers 2 and 3.
    EXPECT_NE(std::string::npos, table.find("mtd2: 00003000 00001000 \"kernel\"\n")) << table;
    EXPECT_NE(std::string::npos, table.find("mtd3: 00001000 00001000 \"FIS directory\"\n")) << table;
}

TEST_F(FisDirectoryInstallTest, TheRedbootRecordFollowsItsResizedPartitionWithAValidChecksum)
{
    // The record holds console_baud_rate 9600 and then the boot script; the XML rewrites the baud
    // rate to 115200 and shrinks RedBoot config from 0x2000 to 0x1000 bytes.
    Bytes data = FlashBytes::option(2, "console_baud_rate", FlashBytes::wordValue(9600), 4);
    Bytes script = FlashBytes::option(4, "boot_script_data", FlashBytes::textValue("fis load kernel\n"), 512, true,
                                      "boot_script");
    data.insert(data.end(), script.begin(), script.end());
    _fixture.put("RedBoot config", FlashBytes::record(0x2000, data, 0x2000));
    load("<fisPartition name=\"RedBoot config\" flashBaseAddress=\"0\" memoryBaseAddress=\"0\" imageLength=\"0x1000\" "
         "entryPoint=\"0\"/>\n"
         "<redbootOption key=\"console_baud_rate\" enableSense=\"false\" enableKey=\"\" forceRewrite=\"true\">115200"
         "</redbootOption>\n");

    // The record is read while the partition is still 0x2000 bytes, the commit then shrinks it,
    // and the resize takes the device's size after the commit, 0x1000, before the options and
    // record are written.
    MtdDevice& device = *_fis->getPartitionByName("RedBoot config")->getMtdDevice();
    RedbootFlashConfig config(*_xml, device);
    ASSERT_TRUE(config.parseFlashConfig());
    config.parseXmlAndReplaceRedbootOptions();
    FisDirectoryInstall install(*_fis, *_xml);
    install.parseAndStageFisDirectoryXml();
    install.commitChangesToFlash();
    config.resizeFlashConfigPartition(device.getSize());
    config.writeRedbootOptionsToFlashConfig();
    config.writeFlashConfigToFlash();

    Bytes record = _fixture.read("RedBoot config");
    ASSERT_EQ(0x1000u, record.size());
    EXPECT_TRUE(FlashBytes::recordIsValid(record));
    Bytes expected = script;
    Bytes baud = FlashBytes::option(2, "console_baud_rate", FlashBytes::wordValue(115200), 4);
    expected.insert(expected.end(), baud.begin(), baud.end());
    // After the record's first 8 bytes, the boot script now comes first and the rewritten baud
    // rate follows it.
    EXPECT_EQ(expected, Bytes(record.begin() + 8, record.begin() + 8 + expected.size()));
    // The first word keeps the 0x2000 the record was built with, though the partition now holds
    // 0x1000 bytes.
    EXPECT_EQ(0x2000u, word(record, 0));
}

}  // namespace
