/*
 * Tests ZentarConfigurationManager against a Zentar whose files live under a scratch root named by
 * ZENTAR_ROOT. Each test reads the stored settings through the manager, then changes them or not,
 * and checks three things: the captured log, the text of zentar.xml, and a reboots file that the
 * root's sbin/reboot script appends one line to each time it runs. The tests expect an audio
 * change to be written without a reboot and an Ethernet change to be written and followed by one
 * reboot. Unchanged or refused requests should leave the file, the stored values and the reboots
 * file alone, and a failed save should reach the caller as std::runtime_error.
 */
#include "daemon/core/Zentar.h"
#include "daemon/core/ZentarConfigurationManager.h"
#include "framework/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// A Zentar over a unit root holding the unit's files, with a "reboot" stand-in that counts.
class ConfigurationManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char name[] = "/tmp/zentarrootXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        _root = name;
        // This is set before the Zentar is built and removed only after it is destroyed, so every
        // file the tests touch is under the scratch root.
        setenv("ZENTAR_ROOT", _root.c_str(), 1);
        _xml = _root + "/opt/kelvo/nvsetup/etc/xml";
        // ZENTAR_ETC_DIRECTORY is a string literal, so the preprocessor joins it to the
        // neighbouring literals. std::system returns 0 only when every step of the shell command
        // succeeds.
        ASSERT_EQ(0, std::system(("mkdir -p '" + _xml + "' '" + _root + "/sbin' && cp " ZENTAR_ETC_DIRECTORY
                                  "/zentar.xsd " ZENTAR_ETC_DIRECTORY "/zentar.xml '" + _xml + "'")
                                     .c_str()));
        // The script finds the root from its own path through dirname "$0", so it works for any
        // scratch root. chmod is needed because the file ofstream creates is not executable.
        std::ofstream(_root + "/sbin/reboot") << "#!/bin/sh\necho rebooted >> \"$(dirname \"$0\")/../reboots\"\n";
        chmod((_root + "/sbin/reboot").c_str(), 0755);
        // The Zentar keeps _argv, which is a fixture member and outlives it.
        _zentar = std::make_unique<Zentar>(1, _argv);
        _zentar->initialiseFromXmlFile();
        _manager = std::make_unique<ZentarConfigurationManager>(*_zentar);
    }
    void TearDown() override
    {
        // Both objects are destroyed before the variable is unset and the root is deleted. The
        // manager goes first because it was built on *_zentar.
        _manager.reset();
        _zentar.reset();
        unsetenv("ZENTAR_ROOT");
        std::system(("rm -rf '" + _root + "'").c_str());
    }
    // A missing file gives an empty string, so reboots() is "" when no reboot ran.
    std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string file() { return read(_xml + "/zentar.xml"); }
    std::string reboots() { return read(_root + "/reboots"); }

    // Eight bytes hold "zentar" and its terminator. argv needs mutable char pointers.
    char _name[8] = "zentar";
    char* _argv[2] = {_name, nullptr};
    std::string _root, _xml;
    std::unique_ptr<Zentar> _zentar;
    std::unique_ptr<ZentarConfigurationManager> _manager;
};

TEST_F(ConfigurationManager, AnUnchangedAudioRequestLogsAndWritesNothing)
{
    AudioConfiguration stored;
    _manager->getAudioConfiguration(stored);
    std::string before = file();
    LogCapture log;
    _manager->setAudioConfiguration(stored);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(before, file());
}

TEST_F(ConfigurationManager, ASampleRateChangeIsWrittenWithoutARestart)
{
    AudioConfiguration requested;
    _manager->getAudioConfiguration(requested);
    requested.sampleRate = AudioConfiguration::sampleRate48000;
    LogCapture log;
    _manager->setAudioConfiguration(requested);
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "Audio Configuration Changed.\n"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "Writing ZENTAR XML configuration file.\n"));
    EXPECT_TRUE(log.contains("Zentar::setXMLAudioConfiguration samplerate=48000\n"));
    EXPECT_NE(std::string::npos, file().find("samplerate=\"48000\""));
    AudioConfiguration reread;
    _manager->getAudioConfiguration(reread);
    EXPECT_EQ(requested, reread);
    EXPECT_EQ("", reboots());
}

// usb0 against the stored name is the only difference, and it must not count as a change.
TEST_F(ConfigurationManager, AnEthernetRequestDifferingOnlyInTheInterfaceNameChangesNothing)
{
    EthernetInterfaceConfiguration requested;
    _manager->getEthernetInterfaceConfiguration(requested);
    requested.setInterfaceName("usb0");
    std::string before = file();
    LogCapture log;
    _manager->setEthernetInterfaceConfiguration(requested);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(before, file());
    EXPECT_EQ("", reboots());
}

TEST_F(ConfigurationManager, AnEthernetChangeIsSavedAndRestartsTheUnit)
{
    EthernetInterfaceConfiguration requested;
    _manager->getEthernetInterfaceConfiguration(requested);
    inet_pton(AF_INET, "10.0.0.7", &requested._ipAddress);
    requested._networkMaskLength = 8;
    LogCapture log;
    _manager->setEthernetInterfaceConfiguration(requested);
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "Switch Configuration Changed.\n"));
    EXPECT_NE(std::string::npos, file().find("ipaddress=\"0a000007\""));
    EXPECT_NE(std::string::npos, file().find("network=\"8\""));
    EXPECT_EQ("rebooted\n", reboots());
    // A read after the change gives it, not what was read before.
    EthernetInterfaceConfiguration reread;
    _manager->getEthernetInterfaceConfiguration(reread);
    EXPECT_EQ(requested._ipAddress.s_addr, reread._ipAddress.s_addr);
    EXPECT_EQ(8u, reread._networkMaskLength);
}

TEST_F(ConfigurationManager, AnUnreachableEthernetSetIsRefusedAndChangesNothing)
{
    struct Case {
        const char* address;
        uint32_t maskLength;
    };
    for (Case c : {Case{"0.0.0.0", 24}, Case{"255.255.255.255", 24}, Case{"239.1.2.3", 24}, Case{"224.0.0.1", 8},
                   Case{"10.0.0.7", 0}, Case{"127.0.0.5", 8}, Case{"192.168.0.0", 24}, Case{"192.168.0.255", 24},
                   Case{"250.1.1.1", 8}}) {
        SCOPED_TRACE(std::string(c.address) + "/" + std::to_string(c.maskLength));
        EthernetInterfaceConfiguration stored;
        _manager->getEthernetInterfaceConfiguration(stored);
        EthernetInterfaceConfiguration requested = stored;
        inet_pton(AF_INET, c.address, &requested._ipAddress);
        requested._networkMaskLength = c.maskLength;
        std::string before = file();
        LogCapture log;
        _manager->setEthernetInterfaceConfiguration(requested);
        EXPECT_TRUE(log.mentions("ZentarConfigurationManager::setEthernetInterfaceConfiguration refused: "));
        EXPECT_FALSE(log.mentions("Switch Configuration Changed."));
        EthernetInterfaceConfiguration after;
        _manager->getEthernetInterfaceConfiguration(after);
        EXPECT_EQ(stored, after);
        // A forced save makes a refused value left in memory show up in the file.
        _zentar->writeXMLConfiguration();
        EXPECT_EQ(before, file());
        EXPECT_EQ("", reboots());
    }
}

TEST_F(ConfigurationManager, AFailedSaveReachesTheCaller)
{
    AudioConfiguration requested;
    _manager->getAudioConfiguration(requested);
    requested.clockSource = AudioConfiguration::snake;
    // Removing the xml directory makes the save fail.
    ASSERT_EQ(0, std::system(("rm -rf '" + _xml + "'").c_str()));
    try {
        _manager->setAudioConfiguration(requested);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("Failed to save zentar configuration file: zentar.xml", error.what());
    }
}

}  // namespace
