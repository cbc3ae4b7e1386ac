/*
 * Tests ZentarXmlConfiguration, which reads and writes the ip and audio attributes of a zentar.xml
 * held in an Xml object. load writes a small file, with the unit's schema beside it, and validates
 * it through the fixture's Xml. _configuration was built on that same Xml, so each load changes
 * what it reads and writes. saved writes the Xml back to disk and returns the text. The cases
 * cover parsing of well-formed, malformed and absent attributes, the interface option and its
 * 16-byte limit, which attributes get written, hex address round trips, per-attribute log lines,
 * refused values, the root count and the enable attribute.
 */
#include "daemon/core/ZentarXmlConfiguration.h"
#include "framework/LogCapture.h"
#include "framework/SystemLoggerSingleton.h"
#include "framework/Xml.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A directory with the unit's schema and a configuration file made by the test.
class ConfigurationFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the array in place.
        char name[] = "/tmp/zentarxmlXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        _directory = name;
        // validate is given the directory and expects zentar.xsd there next to zentar.xml.
        std::ifstream schema(std::string(ZENTAR_ETC_DIRECTORY) + "/zentar.xsd");
        std::ofstream(_directory + "/zentar.xsd") << schema.rdbuf();
    }
    void TearDown() override { std::system(("rm -rf '" + _directory + "'").c_str()); }

    // Loads a file whose ip and audio nodes carry the attributes given.
    ZentarXmlConfiguration& load(const std::string& ip, const std::string& audio)
    {
        // An empty ip or audio string produces an element with no attributes.
        std::ofstream(_directory + "/zentar.xml")
            << "<zentar enable=\"yes\"><ip " << ip << "/><audio " << audio << "/></zentar>\n";
        // This is EXPECT rather than ASSERT because the function returns a reference and cannot
        // end early.
        EXPECT_TRUE(_xml.validate(_directory));
        return _configuration;
    }
    std::string saved()
    {
        // saveXmlFile overwrites zentar.xml in the directory, and that file is then read back.
        EXPECT_TRUE(_xml.saveXmlFile(_directory));
        std::ifstream in(_directory + "/zentar.xml");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string _directory;
    Xml _xml{"zentar.xml", "zentar.xsd"};
    // This member must be declared after _xml, which it is built from.
    ZentarXmlConfiguration _configuration{_xml, SystemLoggerSingleton::Instance()};
};

EthernetInterfaceConfiguration startingSwitch()
{
    // Every field starts with a value that no case writes, such as old0 and a mask of 8, so a test
    // can tell which fields the file changed.
    EthernetInterfaceConfiguration configuration;
    configuration._ipAddress.s_addr = htonl(0x01020304);
    configuration._dhcpServer = true;
    configuration._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation::automatic;
    configuration._networkMaskLength = 8;
    configuration.setInterfaceName("old0");
    return configuration;
}

TEST_F(ConfigurationFile, ReadsTheSwitchAttributesAndKeepsWhatTheFileDoesNotGive)
{
    using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;
    // Row 1 sets every field. Row 2 has no interface, which clears the name to "" even though
    // other absent attributes keep their values. Row 3's "TRUE" and "static" leave true and
    // automatic. Row 4 reads "0xFFFFFFFF" as all ones and accepts a 16-byte name: 4 + 1 + 11. Row
    // 5 changes nothing but the name.
    struct {
        std::string ip;
        const char* address;
        bool dhcp;
        Allocation allocation;
        uint32_t mask;
        const char* name;
    } cases[] = {
        {R"(ipaddress="c0a80001" rundhcpserver="false" ipallocation="manual" network="24" interface="eth0")",
         "192.168.0.1", false, Allocation::manual, 24, "eth0"},
        {R"(ipaddress="0a000001" rundhcpserver="true" ipallocation="automatic" network="0")", "10.0.0.1", true,
         Allocation::automatic, 0, ""},
        {R"(rundhcpserver="TRUE" ipallocation="static")", "1.2.3.4", true, Allocation::automatic, 8, ""},
        {R"(ipaddress="0xFFFFFFFF" network="32" interface="eth0.1234567890a")", "255.255.255.255", true,
         Allocation::automatic, 32, "eth0.1234567890a"},
        {"", "1.2.3.4", true, Allocation::automatic, 8, ""},
    };
    for (const auto& c : cases) {
        EthernetInterfaceConfiguration configuration = startingSwitch();
        // nullptr means no interface option.
        load(c.ip, "").readSwitchConfiguration(configuration, nullptr);
        // inet_ntoa returns a static buffer, so it is compared at once.
        EXPECT_STREQ(c.address, inet_ntoa(configuration._ipAddress)) << c.ip;
        EXPECT_EQ(c.dhcp, configuration._dhcpServer) << c.ip;
        EXPECT_EQ(c.allocation, configuration._ipAddressAllocation) << c.ip;
        EXPECT_EQ(c.mask, configuration._networkMaskLength) << c.ip;
        EXPECT_EQ(c.name, configuration.getInterfaceName()) << c.ip;
    }
}

TEST_F(ConfigurationFile, TheInterfaceOptionWinsAndOverlongNamesAreRefused)
{
    EthernetInterfaceConfiguration configuration = startingSwitch();
    std::string option = "usb0";
    // The option overrides interface="eth0" in the file.
    load(R"(interface="eth0")", "").readSwitchConfiguration(configuration, &option);
    EXPECT_EQ("usb0", configuration.getInterfaceName());

    LogCapture log;
    // 4 + 1 + 12 = 17, one byte over the limit, so the name is dropped to "" rather than left as
    // usb0.
    std::string overlong = "eth0.123456789012";  // 17 bytes
    _configuration.readSwitchConfiguration(configuration, &overlong);
    EXPECT_EQ("", configuration.getInterfaceName());
    EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                             "Zentar::getXMLSwitchConfiguration interface name \"eth0.123456789012\" is longer than 16 "
                             "bytes; ignored\n"));
}

TEST_F(ConfigurationFile, ReadsTheAudioAttributes)
{
    // "05" reads as 5 and "0x0e" as 14. "zz" and an empty group give 255. A 44100 rate gives
    // sampleRate96000. "fibre" and "word" leave copper and internal. With no attributes, the
    // starting values, including group 7, stay.
    struct {
        std::string audio;
        AudioConfiguration::SnakeSource snake;
        AudioConfiguration::ClockSource clock;
        uint32_t group;
        AudioConfiguration::SampleRate rate;
    } cases[] = {
        {R"(snakesource="copper" clocksource="aes50" samplerate="48000" autohuntportgroup="05")",
         AudioConfiguration::copper, AudioConfiguration::aes50, 5, AudioConfiguration::sampleRate48000},
        {R"(snakesource="optical" clocksource="snake" samplerate="44100" autohuntportgroup="zz")",
         AudioConfiguration::optical, AudioConfiguration::snake, 255, AudioConfiguration::sampleRate96000},
        {R"(snakesource="fibre" clocksource="word" samplerate="96000" autohuntportgroup="0x0e")",
         AudioConfiguration::copper, AudioConfiguration::internal, 0x0e, AudioConfiguration::sampleRate96000},
        {R"(autohuntportgroup="")", AudioConfiguration::copper, AudioConfiguration::internal, 255,
         AudioConfiguration::sampleRate48000},
        {"", AudioConfiguration::copper, AudioConfiguration::internal, 7, AudioConfiguration::sampleRate48000},
    };
    for (const auto& c : cases) {
        AudioConfiguration configuration;
        // These starting values show which fields a row leaves alone.
        configuration.snakeSource = AudioConfiguration::copper;
        configuration.clockSource = AudioConfiguration::internal;
        configuration.Aes50SyncAutoHuntPortGroup = 7;
        configuration.sampleRate = AudioConfiguration::sampleRate48000;
        load("", c.audio).readAudioConfiguration(configuration);
        EXPECT_EQ(c.snake, configuration.snakeSource) << c.audio;
        EXPECT_EQ(c.clock, configuration.clockSource) << c.audio;
        EXPECT_EQ(c.group, configuration.Aes50SyncAutoHuntPortGroup) << c.audio;
        EXPECT_EQ(c.rate, configuration.sampleRate) << c.audio;
    }
}

TEST_F(ConfigurationFile, WritesOnlyTheSwitchAttributesThatExistExceptTheDhcpFlag)
{
    EthernetInterfaceConfiguration configuration = startingSwitch();
    configuration._ipAddress.s_addr = htonl(0x0a000001);
    configuration._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation::manual;
    configuration._networkMaskLength = 16;
    // The file has no rundhcpserver or ipallocation. The save must add rundhcpserver and must not
    // add ipallocation.
    load(R"(ipaddress="c0a80001" network="24" interface="eth0")", "").writeSwitchConfiguration(configuration);
    std::string text = saved();
    EXPECT_NE(std::string::npos, text.find(R"(ipaddress="0a000001")")) << text;
    EXPECT_NE(std::string::npos, text.find(R"(network="16")")) << text;
    EXPECT_NE(std::string::npos, text.find(R"(rundhcpserver="true")")) << text;
    EXPECT_NE(std::string::npos, text.find(R"(interface="eth0")")) << text;
    EXPECT_EQ(std::string::npos, text.find("ipallocation")) << text;

    LogCapture log;
    // A mask of 40 is longer than 32 bits, so the file keeps the 16 from the earlier write and an
    // error is logged.
    configuration._networkMaskLength = 40;
    _configuration.writeSwitchConfiguration(configuration);
    EXPECT_NE(std::string::npos, saved().find(R"(network="16")"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Error, "Zentar::setXMLSwitchConfiguration network mask length 40 refused\n"));
}

TEST_F(ConfigurationFile, AddressesSurviveAReadWriteRoundTrip)
{
    // 00000000 and ffffffff test the extremes. Each address has to come back as the same eight
    // lowercase digits.
    for (const char* hex : {"c0a80001", "0a000001", "00000000", "ffffffff"}) {
        EthernetInterfaceConfiguration configuration = startingSwitch();
        load(std::string("ipaddress=\"") + hex + "\"", "").readSwitchConfiguration(configuration, nullptr);
        _configuration.writeSwitchConfiguration(configuration);
        EXPECT_NE(std::string::npos, saved().find(std::string("ipaddress=\"") + hex + "\"")) << hex;
    }
}

TEST_F(ConfigurationFile, WritesTheAudioAttributesWithALogLineEach)
{
    AudioConfiguration configuration;
    configuration.snakeSource = AudioConfiguration::copper;
    configuration.clockSource = AudioConfiguration::aes50;
    configuration.Aes50SyncAutoHuntPortGroup = 3;
    configuration.sampleRate = AudioConfiguration::sampleRate48000;
    LogCapture log;
    // The loaded file has only snakesource, yet all four audio attributes must appear. The group
    // is written as two hex digits, so 3 becomes "03".
    load("", R"(snakesource="optical")").writeAudioConfiguration(configuration);
    std::string text = saved();
    for (const char* attribute :
         {R"(snakesource="copper")", R"(clocksource="aes50")", R"(autohuntportgroup="03")", R"(samplerate="48000")"})
        EXPECT_NE(std::string::npos, text.find(attribute)) << attribute << " in " << text;
    std::vector<std::string> expected{"Zentar::setXMLAudioConfiguration snakesource=copper\n",
                                      "Zentar::setXMLAudioConfiguration clocksource=aes50\n",
                                      "Zentar::setXMLAudioConfiguration autohuntportgroup=03\n",
                                      "Zentar::setXMLAudioConfiguration samplerate=48000\n"};
    // Only Information lines are compared, and in order: one line per attribute.
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.severity == SystemLogInterface::Information)
            lines.push_back(line.text);
    EXPECT_EQ(expected, lines);

    // Values outside the known codes write nothing for those attributes.
    configuration.snakeSource = static_cast<AudioConfiguration::SnakeSource>(9);
    configuration.clockSource = static_cast<AudioConfiguration::ClockSource>(0);
    // 0x1ff is written as "1ff", so the two-digit width is a minimum, not a cap.
    configuration.Aes50SyncAutoHuntPortGroup = 0x1ff;
    _configuration.writeAudioConfiguration(configuration);
    text = saved();
    EXPECT_NE(std::string::npos, text.find(R"(snakesource="copper")"));
    EXPECT_NE(std::string::npos, text.find(R"(clocksource="aes50")"));
    EXPECT_NE(std::string::npos, text.find(R"(autohuntportgroup="1ff")"));
}

TEST_F(ConfigurationFile, RootsAndTheEnableAttribute)
{
    load("", "");
    std::string enable;
    // The file from load has one root, whose enable is "yes".
    EXPECT_EQ(1, _configuration.countRoots());
    EXPECT_TRUE(_configuration.readEnable(enable));
    EXPECT_EQ("yes", enable);
    // The new file has no enable attribute. validate reloads it, and readEnable returns false
    // without touching the string.
    std::ofstream(_directory + "/zentar.xml") << "<zentar><ip/></zentar>";
    ASSERT_TRUE(_xml.validate(_directory));
    EXPECT_FALSE(_configuration.readEnable(enable));
    EXPECT_EQ("yes", enable);
}

}  // namespace
