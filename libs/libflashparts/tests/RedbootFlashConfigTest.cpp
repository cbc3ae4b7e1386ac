/*
 * Tests RedbootFlashConfig against records built byte by byte by FlashFixture. The simulated flash
 * has a 0x20000-byte "RedBoot config" partition followed by a 0x400-byte "small config". Each test
 * writes a record, writes the XML option file, opens the partition through Mtd by its label, and
 * then calls the class's steps in order: parse flash, parse the XML and replace options, resize,
 * write the options into the record, and write the record to flash. The cases cover magic words
 * and checksum, option parsing, conversion of XML text for each type, which options change,
 * refusal of values that cannot be stored, and resizing. A last test checks FlashConfig alone at
 * its smallest size.
 */
#include "framework/LogCapture.h"
#include "framework/Xml.h"
#include "libflashparts/RedbootFlashConfig.h"
#include "libflashparts/tests/FlashFixture.h"
#include "mtd/Mtd.h"
#include "mtd/MtdDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using FlashBytes::Bytes;
using FlashBytes::option;
using FlashBytes::textValue;
using FlashBytes::word;
using FlashBytes::wordValue;

namespace {

// 0x20000 is 128 erase blocks of 0x400; the small partition is a single block.
constexpr uint32_t _configSize = 0x20000;
constexpr uint32_t _smallSize = 0x400;

class RedbootFlashConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second partition starts at _configSize, right where the first ends.
        _fixture.create(0x40000, _smallSize,
                        {{0, 0, _configSize, "RedBoot config"}, {0, _configSize, _smallSize, "small config"}});
    }

    // The record of the partition, with these option records as its data.
    void putRecord(const Bytes& data, const std::string& label = "RedBoot config", uint32_t key1 = 0x0BADFACE,
                   uint32_t key2 = 0xDEADDEAD)
    {
        // The record fills its whole partition. Its length word is fixed at 0x1234, which
        // rewrite() checks survives the rewrite.
        uint32_t size = label == "RedBoot config" ? _configSize : _smallSize;
        _fixture.put(label, FlashBytes::record(size, data, 0x1234, key1, key2));
    }
    // The configuration file's elements, and a configuration read from flash with it.
    std::unique_ptr<RedbootFlashConfig> load(const std::string& elements = "", const std::string& label = "RedBoot config")
    {
        std::string directory = _fixture.writeRedbootXml(elements);
        // _xml and _mtd are kept as members because RedbootFlashConfig is given references to them
        // that must outlive load().
        _xml = std::make_unique<Xml>("redbootConfiguration.xml", "redbootConfiguration.xsd");
        EXPECT_TRUE(_xml->validate(directory));
        _mtd = std::make_unique<Mtd>("/proc/mtd", true);
        return std::make_unique<RedbootFlashConfig>(*_xml, *_mtd->getDeviceByLabel(label));
    }
    static std::string element(const std::string& key, const std::string& text, bool force = true,
                               const std::string& enableKey = "", bool sense = false)
    {
        return "<redbootOption key=\"" + key + "\" enableSense=\"" + (sense ? "true" : "false") + "\" enableKey=\"" +
               enableKey + "\" forceRewrite=\"" + (force ? "true" : "false") + "\">" + text + "</redbootOption>\n";
    }
    // The option records that flash holds after the whole rewrite, checked for a valid CRC.
    Bytes rewrite(RedbootFlashConfig& config, uint32_t size = _configSize)
    {
        config.parseXmlAndReplaceRedbootOptions();
        // This is the same order of steps the other tests use: replace options, resize, write the
        // options, then write flash.
        config.resizeFlashConfigPartition(size);
        config.writeRedbootOptionsToFlashConfig();
        config.writeFlashConfigToFlash();
        Bytes record = _fixture.read("RedBoot config");
        // When size is smaller than the partition, bytes past the new record are cut so the CRC
        // check covers only the record just written.
        record.resize(size);
        EXPECT_TRUE(FlashBytes::recordIsValid(record));
        EXPECT_EQ(0x1234u, word(record, 0));
        // Drops the 8-byte head (length, key1) and the 8-byte tail (key2, CRC), leaving the data
        // area.
        return Bytes(record.begin() + 8, record.end() - 8);
    }

    FlashFixture _fixture;
    std::unique_ptr<Xml> _xml;
    std::unique_ptr<Mtd> _mtd;
};

TEST_F(RedbootFlashConfigTest, ARecordIsValidOnlyWithBothMagicWordsAndItsChecksum)
{
    struct Case {
        const char* what;
        uint32_t key1, key2;
        bool spoilChecksum;
        bool valid;
    };
    const Case cases[] = {
        {"valid", 0x0BADFACE, 0xDEADDEAD, false, true},
        {"first magic word", 0x0BADFACF, 0xDEADDEAD, false, false},
        {"second magic word", 0x0BADFACE, 0xDEADBEEF, false, false},
        {"checksum", 0x0BADFACE, 0xDEADDEAD, true, false},
    };
    for (const Case& c : cases) {
        // A fresh flash for each case, since the previous case wrote the partition.
        _fixture.create(0x40000, _smallSize, {{0, 0, _configSize, "RedBoot config"}});
        Bytes record = FlashBytes::record(_configSize, option(1, "bootp", wordValue(1), 4), 0, c.key1, c.key2);
        if (c.spoilChecksum)
            record[_configSize - 1] ^= 1;
        _fixture.put("RedBoot config", record);
        LogCapture log;
        auto config = load();
        EXPECT_EQ(c.valid, config->parseFlashConfig()) << c.what;
        // The error is logged exactly in the cases that are refused.
        EXPECT_EQ(!c.valid, log.contains(SystemLogInterface::Error,
                                         "RedbootFlashConfig::parseFlashConfig Redboot config in flash Malformed.\n"))
            << c.what;
    }
}

TEST_F(RedbootFlashConfigTest, ParsesOptionsByNameWithoutTheirNul)
{
    putRecord(option(2, "elevenchars", wordValue(7), 4));
    auto config = load();
    ASSERT_TRUE(config->parseFlashConfig());
    ASSERT_EQ(1u, config->getRedbootOptions().count("elevenchars"));
    // 4 header bytes + 11 characters + NUL + no enable key + a 4-byte value = 20. The length
    // counts the NUL that the map key lacks.
    EXPECT_EQ(4u + 12 + 0 + 4, config->getRedbootOptions().at("elevenchars").redbootOptionLength());

    // Calling SetUp again recreates the flash so a second record can be tried in the same test.
    SetUp();
    // Data whose first byte is 0 yields no options but is still accepted.
    putRecord(Bytes{0, 1, 2, 3});
    auto empty = load();
    EXPECT_TRUE(empty->parseFlashConfig());
    EXPECT_TRUE(empty->getRedbootOptions().empty());
}

TEST_F(RedbootFlashConfigTest, AnOptionOfAnUnknownTypeHasNoValueAndIsWrittenBackAsItWas)
{
    // Type 200 with a zero-length value makes a 12-byte record: 4 header bytes plus "strange" and
    // its NUL.
    Bytes data = option(200, "strange", Bytes(), 0);
    Bytes known = option(2, "known", wordValue(3), 4);
    data.insert(data.end(), known.begin(), known.end());
    putRecord(data);
    // The forced element names the unknown option, yet its bytes come back unchanged.
    auto config = load(element("strange", "1"));
    ASSERT_TRUE(config->parseFlashConfig());
    ASSERT_EQ(2u, config->getRedbootOptions().size());
    EXPECT_EQ(4u + 8, config->getRedbootOptions().at("strange").redbootOptionLength());
    Bytes written = rewrite(*config);
    Bytes expected = known;
    Bytes strange = option(200, "strange", Bytes(), 0);
    // "known" comes before "strange" because options are written sorted by name.
    expected.insert(expected.end(), strange.begin(), strange.end());
    EXPECT_EQ(expected, Bytes(written.begin(), written.begin() + expected.size()));
}

TEST_F(RedbootFlashConfigTest, ARecordWhoseLastOptionRunsPastTheDataAreaIsNotValid)
{
    // Each record is 4 + 2 + 512 = 518 bytes, 1036 together, more than the 1008-byte data area of
    // the small partition. Cutting the data to 1008 bytes leaves the second option short.
    Bytes data = option(4, "a", textValue("script"), 512);
    Bytes second = option(4, "b", textValue("script"), 512);
    data.insert(data.end(), second.begin(), second.end());
    ASSERT_GT(data.size(), _smallSize - 16);
    data.resize(_smallSize - 16);
    putRecord(data, "small config");
    LogCapture log;
    auto config = load("", "small config");
    EXPECT_FALSE(config->parseFlashConfig());
    EXPECT_TRUE(log.mentions("runs past the data area"));
}

TEST_F(RedbootFlashConfigTest, RewritesEachTypeFromTheFileAndWritesTheOptionsSortedWithAValidChecksum)
{
    struct Case {
        unsigned char type;
        size_t length;
        std::string text;
        Bytes expected;
    };
    auto text = [](const std::string& value, size_t length) {
        Bytes bytes(length, 0);
        std::memcpy(bytes.data(), value.data(), std::min(value.size(), length));
        return bytes;
    };
    // Per type: 1 takes only exact "true". 2 takes decimal with surrounding whitespace up to
    // 4294967295, while "0x10" gives 0. 3 keeps the first non-blank line with its trailing spaces,
    // cut to 32 bytes. 4 drops leading indentation and blank first and last lines, cut to 512
    // bytes. 5 turns a dotted quad into four bytes.
    const Case cases[] = {
        {1, 4, "true", {1, 0, 0, 0}},
        {1, 4, " true", {0, 0, 0, 0}},
        {1, 4, "yes", {0, 0, 0, 0}},
        {2, 4, "0x10", {0, 0, 0, 0}},
        {2, 4, "42\n", {42, 0, 0, 0}},
        {2, 4, "  4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {3, 32, "\n  first line  \nsecond line", text("first line  ", 32)},
        {3, 32, std::string(40, 'x'), text(std::string(32, 'x'), 32)},
        {4, 512, "\n    fis load kernel\n    exec -c \"console=ttyS0\"\n  ",
         text("fis load kernel\nexec -c \"console=ttyS0\"\n", 512)},
        {4, 512, std::string(600, 's'), text(std::string(512, 's'), 512)},
        {5, 4, "10.1.2.3", {10, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " from \"" + c.text + "\"");
        _fixture.create(0x40000, _smallSize, {{0, 0, _configSize, "RedBoot config"}});
        // "zz" sorts after "opt", so the expected bytes put the target first.
        Bytes data = option(1, "zz", wordValue(1), 4);
        // Filled with 0xAA so any byte the conversion does not write stays visible.
        Bytes target = option(c.type, "opt", Bytes(c.length, 0xAA), c.length);
        data.insert(data.end(), target.begin(), target.end());
        putRecord(data);
        auto config = load(element("opt", c.text));
        ASSERT_TRUE(config->parseFlashConfig());
        Bytes written = rewrite(*config);
        Bytes expected = option(c.type, "opt", c.expected, c.length);
        Bytes unchanged = option(1, "zz", wordValue(1), 4);
        expected.insert(expected.end(), unchanged.begin(), unchanged.end());
        EXPECT_EQ(expected, Bytes(written.begin(), written.begin() + expected.size()));
        // The byte after the last option is 0, so no stale option follows.
        EXPECT_EQ(0, written[expected.size()]);
    }
}

TEST_F(RedbootFlashConfigTest, OnlyForcedKnownOptionsChangeAndEthernetAndPortValuesStay)
{
    Bytes esa{0x00, 0x50, 0xC2, 0x01, 0x02, 0x03, 0, 0};
    Bytes data = option(2, "b", wordValue(5), 4);
    for (const Bytes& more : {option(2, "a", wordValue(6), 4), option(6, "eth0_esa", esa, 8),
                              option(7, "net_device", textValue("npe_eth0"), 32)})
        data.insert(data.end(), more.begin(), more.end());
    putRecord(data);
    // b is not forced and stays 5. unknown is absent from flash and is ignored. eth0_esa and
    // net_device are forced but keep their values, and eth0_esa gains the enable key bootp. a
    // changes to 8 with enable key use_a and sense set.
    auto config = load(element("b", "9", false) + element("unknown", "1") + element("eth0_esa", "0", true, "bootp") +
                       element("net_device", "eth1") + element("a", "8", true, "use_a", true));
    ASSERT_TRUE(config->parseFlashConfig());
    Bytes written = rewrite(*config);

    // Expected order is sorted by name, a, b, eth0_esa, net_device, with zeros after.
    Bytes expected = option(2, "a", wordValue(8), 4, true, "use_a");
    for (const Bytes& more : {option(2, "b", wordValue(5), 4), option(6, "eth0_esa", esa, 8, false, "bootp"),
                              option(7, "net_device", textValue("npe_eth0"), 32)})
        expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(expected, Bytes(written.begin(), written.begin() + expected.size()));
    EXPECT_EQ(Bytes(written.size() - expected.size(), 0), Bytes(written.begin() + expected.size(), written.end()));
}

TEST_F(RedbootFlashConfigTest, AFileWithAValueThatCannotBeStoredChangesNothing)
{
    struct Case {
        unsigned char type;
        std::string element;
    };
    // 4294967296 is one past the 32-bit range, 300 is out of range for an address byte, and a
    // 255-character enable key plus its NUL does not fit a length byte.
    const Case cases[] = {
        {2, element("opt", "4294967296")},
        {5, element("opt", "300.1.2.3")},
        {2, element("opt", "1", true, std::string(255, 'k'))},
    };
    for (const Case& c : cases) {
        _fixture.create(0x40000, _smallSize, {{0, 0, _configSize, "RedBoot config"}});
        Bytes data = option(2, "first", wordValue(1), 4);
        Bytes target = option(c.type, "opt", wordValue(0x01020304), 4);
        data.insert(data.end(), target.begin(), target.end());
        putRecord(data);
        Bytes before = _fixture.read("RedBoot config");
        auto config = load(element("first", "2") + c.element);
        ASSERT_TRUE(config->parseFlashConfig());
        // The write steps still run after the throw, and the flash stays as it was, including
        // "first", whose valid change to 2 never lands.
        EXPECT_THROW(config->parseXmlAndReplaceRedbootOptions(), std::runtime_error) << c.element;
        config->writeRedbootOptionsToFlashConfig();
        config->writeFlashConfigToFlash();
        EXPECT_EQ(before, _fixture.read("RedBoot config")) << c.element;
    }
}

TEST_F(RedbootFlashConfigTest, ShrinkingKeepsTheLeadingDataAndGrowingZeroFills)
{
    // Values run from 1 to 251 and are never 0, so zero fill is told apart from kept data.
    Bytes data(_configSize - 16, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i % 251 + 1);
    putRecord(data);
    auto config = load();
    LogCapture log;
    // The new data area is 0x10000 - 16 = 0xFFF0 bytes.
    config->resizeFlashConfigPartition(0x10000);
    EXPECT_TRUE(log.contains(SystemLogInterface::Warning,
                             "RedbootFlashConfig::resizeFlashConfigPartition flashConfig is being shrunk we may lose "
                             "some config data\n"));
    const FlashConfig& record = config->getFlashConfig();
    ASSERT_EQ(0xFFF0u, record.getConfigDataSize());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 0xFFF0), Bytes(record.getConfigData(), record.getConfigData() + 0xFFF0));
    EXPECT_TRUE(record.checksumMatches());
    EXPECT_EQ(0x1234u, record._length);

    log.clear();
    // Growing to 0x18000 gives 0x17FF0 bytes. The 0xFFF0 kept by the shrink stay, the 0x8000 new
    // bytes are zero, and the data cut earlier does not return.
    config->resizeFlashConfigPartition(0x18000);
    EXPECT_FALSE(log.mentions("shrunk"));
    ASSERT_EQ(0x17FF0u, record.getConfigDataSize());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 0xFFF0), Bytes(record.getConfigData(), record.getConfigData() + 0xFFF0));
    EXPECT_EQ(Bytes(0x8000, 0), Bytes(record.getConfigData() + 0xFFF0, record.getConfigData() + 0x17FF0));
    EXPECT_TRUE(record.checksumMatches());
}

TEST_F(RedbootFlashConfigTest, OptionsThatNoLongerFitAfterAShrinkAreRefusedWithNothingWritten)
{
    Bytes data = option(4, "a", textValue("one"), 512);
    Bytes second = option(4, "b", textValue("two"), 512);
    data.insert(data.end(), second.begin(), second.end());
    putRecord(data);
    Bytes before = _fixture.read("RedBoot config");
    auto config = load();
    ASSERT_TRUE(config->parseFlashConfig());
    // Two 518-byte options need 1036 bytes; they fit in 0x800 but not in 0x400.
    EXPECT_TRUE(config->fitsIn(0x800));
    EXPECT_FALSE(config->fitsIn(_smallSize));
    config->resizeFlashConfigPartition(_smallSize);
    // A copy of the staged data, taken to show the failed write leaves it untouched.
    Bytes staged(config->getFlashConfig().getConfigData(), config->getFlashConfig().getConfigData() + _smallSize - 16);
    LogCapture log;
    EXPECT_THROW(config->writeRedbootOptionsToFlashConfig(), std::runtime_error);
    EXPECT_TRUE(log.mentions("RedbootFlashConfig::writeRedbootOptionsToFlashConfig the options need 1036 bytes"));
    EXPECT_EQ(staged,
              Bytes(config->getFlashConfig().getConfigData(), config->getFlashConfig().getConfigData() + _smallSize - 16));
    EXPECT_EQ(before, _fixture.read("RedBoot config"));
}

}  // namespace

namespace {

TEST(FlashConfig, ARecordWithoutADataAreaPacksAndChecksAndSmallerOnesAreRefused)
{
    // Resizing to 16 leaves only the head and tail with no data area. 15 is refused and the size
    // stays 16, and constructing with 8 throws.
    FlashConfig record(32);
    record._key1 = 0x0BADFACE;
    record._key2 = 0xDEADDEAD;
    record.resizeFlashConfig(16);
    EXPECT_EQ(0u, record.getConfigDataSize());
    EXPECT_TRUE(record.checksumMatches());
    Bytes packed(16);
    // The packed bytes are checked with the fixture's own CRC, which shares no code with
    // FlashConfig.
    record.packFlashConfigWithValues(packed.data());
    EXPECT_TRUE(FlashBytes::recordIsValid(packed));
    EXPECT_THROW(record.resizeFlashConfig(15), std::runtime_error);
    EXPECT_EQ(16u, record.getSize());
    EXPECT_THROW(FlashConfig(8), std::runtime_error);
}

}  // namespace
