/*
 * Tests MappedSection::connectToHardware against a description written to a temporary directory
 * and validated against a permissive schema. Each case checks the lines captured by LogCapture and
 * whether the test-mode section ended up mapped. The cases cover one element found, with and
 * without a 0x prefix; no element, two elements or a malformed query; missing or unreadable
 * attributes; map's exception passing through; and a description that was never read.
 */
#include "framework/LogCapture.h"
#include "framework/SystemLoggerSingleton.h"
#include "framework/Xml.h"
#include "libhwmap/MappedSection.h"
#include "libhwmap/tests/support/ShmName.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Accepts any content under unit without checking it, so the odd elements below still validate.
const char* schema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="unit">
    <xs:complexType>
      <xs:sequence><xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// Each element is one case: lcd and bare are the same window in two notations, twice matches two
// elements, children holds its values in child elements rather than attributes, wide exceeds 32
// bits, and empty has length zero.
const char* description = R"(<?xml version="1.0"?>
<unit>
  <hardware>
    <lcd address="0x60000010" length="0x8"/>
    <bare address="60000010" length="8"/>
    <twice address="0x1000" length="4"/>
    <twice address="0x2000" length="4"/>
    <noAddress length="0x8"/>
    <noLength address="0x60000000"/>
    <neither/>
    <children><address>0x60000000</address><length>0x8</length></children>
    <garbage address="zz" length="0x8"/>
    <wide address="0x100000000" length="0x8"/>
    <empty address="0x60000000" length="0"/>
  </hardware>
</unit>
)";

class HardwareDescription : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so each run gets its own directory.
        char directory[] = "/tmp/hwmapXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(directory));
        _directory = directory;
        std::ofstream(_directory + "/hardware.xsd") << schema;
        std::ofstream(_directory + "/hardware.xml") << description;
        // Stops the test when validation fails, before any case runs against an unread
        // description.
        ASSERT_TRUE(_xml.validate(_directory));
    }
    void TearDown() override
    {
        // The files are removed first because rmdir only removes an empty directory.
        std::remove((_directory + "/hardware.xml").c_str());
        std::remove((_directory + "/hardware.xsd").c_str());
        rmdir(_directory.c_str());
    }

    // Fills the first %s with the section name and the second with the detail; a format with a
    // single %s ignores the detail.
    std::string line(const char* format, const std::string& detail = "")
    {
        char text[256];
        std::snprintf(text, sizeof(text), format, _name.c_str(), detail.c_str());
        return text;
    }

    std::string _directory;
    Xml _xml{"hardware.xml", "hardware.xsd"};
    ShmName _name{"hwmapSection"};
    LogCapture _log;
    // Built after _name, from which it is constructed.
    MappedSection _section{_name, SystemLoggerSingleton::Instance(), true};
};

TEST(MappedSectionConstruction, LogsItsNameAndMode)
{
    LogCapture log;
    MappedSection test("TESTSECTION", SystemLoggerSingleton::Instance(), true);
    MappedSection unit("UNITSECTION", SystemLoggerSingleton::Instance(), false);
    // The triple colon is part of the constructor's format.
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "MappedSection(TESTSECTION):::MappedSection testMode=yes\n"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "MappedSection(UNITSECTION):::MappedSection testMode=no\n"));
    EXPECT_FALSE(test.isMapped());
    EXPECT_FALSE(unit.isMapped());
    // Every captured line carries detail 3, the level the constructor's debug call passes.
    for (const LogCapture::Line& logged : log.lines())
        EXPECT_EQ(3, logged.detail);
}

TEST_F(HardwareDescription, MapsTheWindowOfTheOneElementFound)
{
    for (const char* query : {"//hardware/lcd", "//hardware/bare"}) {
        _log.clear();
        _section.connectToHardware(_xml, query);
        ASSERT_TRUE(_section.isMapped()) << query;
        // Eight bytes at 0x60000010 stay within one page, so the size is one system page.
        EXPECT_EQ(0x60000010u, _section.getPhysicalAddress());
        EXPECT_EQ(static_cast<unsigned>(sysconf(_SC_PAGESIZE)), _section.getSize());
        EXPECT_TRUE(_log.contains(SystemLogInterface::Debug,
                                  line("MappedSection(%s)::connectToHardware: 1 nodes found. Query:%s\n", query)));
        char mapped[256];
        // Builds the information line the way connectToHardware formats it, with the physical
        // address printed through %p.
        std::snprintf(mapped, sizeof(mapped), "MappedSection(%s)::connectToHardware: Mapped %p to %p size:0x%x\n",
                      _name.c_str(), reinterpret_cast<void*>(0x60000010), _section.getMappedAddress(),
                      _section.getSize());
        EXPECT_TRUE(_log.contains(SystemLogInterface::Information, mapped)) << query;
        EXPECT_FALSE(_log.mentions("Failed"));
    }
}

TEST_F(HardwareDescription, AnythingButOneElementIsCriticalAndMapsNothing)
{
    struct {
        const char* query;
        int count;
    } cases[] = {{"//hardware/none", 0}, {"//hardware/twice", 2}, {"//hardware[", 0}};
    for (const auto& c : cases) {
        _log.clear();
        _section.connectToHardware(_xml, c.query);
        EXPECT_FALSE(_section.isMapped()) << c.query;
        char text[256];
        std::snprintf(text, sizeof(text), "MappedSection(%s)::connectToHardware: %d nodes found. Query:%s\n",
                      _name.c_str(), c.count, c.query);
        EXPECT_TRUE(_log.contains(SystemLogInterface::Debug, text)) << c.query;
        EXPECT_TRUE(_log.contains(SystemLogInterface::Critical, text)) << c.query;
    }
    // No object exists because map was never reached.
    EXPECT_FALSE(_name.exists());
}

TEST_F(HardwareDescription, AMissingOrUnreadableAttributeIsAnErrorAndMapsNothing)
{
    const std::string noAddress = "MappedSection(%s)::connectToHardware: Failed to get hardware address.\n";
    const std::string noLength = "MappedSection(%s)::connectToHardware: Failed to get hardware length.\n";
    struct {
        const char* query;
        bool addressFailed, lengthFailed;
    } cases[] = {
        {"//hardware/noAddress", true, false}, {"//hardware/noLength", false, true},
        {"//hardware/neither", true, true},    {"//hardware/children", true, true},
        {"//hardware/garbage", true, false},   {"//hardware/wide", true, false},
    };
    for (const auto& c : cases) {
        _log.clear();
        _section.connectToHardware(_xml, c.query);
        EXPECT_FALSE(_section.isMapped()) << c.query;
        // Each error line must be present exactly when that attribute failed, and absent
        // otherwise.
        EXPECT_EQ(c.addressFailed, _log.contains(SystemLogInterface::Error, line(noAddress.c_str()))) << c.query;
        EXPECT_EQ(c.lengthFailed, _log.contains(SystemLogInterface::Error, line(noLength.c_str()))) << c.query;
        // Without the information line, map was not reached.
        EXPECT_FALSE(_log.mentions("Mapped ")) << c.query;
    }
    EXPECT_FALSE(_name.exists());
}

TEST_F(HardwareDescription, FailuresOfMapPassThrough)
{
    try {
        // Address and length both parse, and a length of 0 is a valid number, so map is called and
        // throws.
        _section.connectToHardware(_xml, "//hardware/empty");
        ADD_FAILURE() << "an empty window was mapped";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ("HardwareMapping::map(" + _name.str() + "): Refused 0x0 bytes at 0x60000000: the window is empty",
                  std::string(error.what()));
    }
    // After the throw the section is still unmapped.
    EXPECT_FALSE(_section.isMapped());
}

TEST(MappedSectionWithoutDescription, ADescriptionNeverReadFindsNothing)
{
    LogCapture log;
    ShmName name("hwmapNoDescription");
    MappedSection section(name, SystemLoggerSingleton::Instance(), true);
    // This description is never validated; the test expects the query to find zero nodes and the
    // section to stay unmapped.
    Xml unread("missing.xml", "missing.xsd");
    section.connectToHardware(unread, "//hardware/lcd");
    EXPECT_FALSE(section.isMapped());
    EXPECT_TRUE(log.contains(SystemLogInterface::Critical, "MappedSection(" + name.str() +
                                                               ")::connectToHardware: 0 nodes found. Query://hardware/lcd\n"));
}

}  // namespace
