/*
 * Tests how Zentar::initialiseFromXmlFile picks its starting configuration under a scratch root
 * named by ZENTAR_ROOT, which holds the schema, zentar.xml and the factory file
 * default_zentar.xml. A zentar.xml that fails validation, or has no ip element naming an
 * interface, should be renamed to the next free zentar.xml.rejected-N and replaced by the factory
 * file, with one error line giving the reason. A command-line interface lets an interface-less
 * file stand. An unusable factory file makes start-up throw and changes no files. Leftovers such
 * as zentar.xml.a1B2c3 should be deleted, while rejected copies and other files' leftovers stay.
 */
#include "daemon/core/Zentar.h"
#include "framework/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A Zentar over a unit root holding the unit's configuration files.
class StartFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/zentarrootXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        _root = name;
        setenv("ZENTAR_ROOT", _root.c_str(), 1);
        _xml = _root + "/opt/kelvo/nvsetup/etc/xml";
        ASSERT_EQ(0, std::system(("mkdir -p '" + _xml + "' && cp " ZENTAR_ETC_DIRECTORY "/zentar.xsd " ZENTAR_ETC_DIRECTORY
                                  "/zentar.xml " ZENTAR_ETC_DIRECTORY "/default_zentar.xml '" + _xml + "'")
                                     .c_str()));
    }
    void TearDown() override
    {
        unsetenv("ZENTAR_ROOT");
        std::system(("rm -rf '" + _root + "'").c_str());
    }
    // Gives "" for a missing file. It must not be called on a FIFO, because opening one for
    // reading blocks while nothing writes to it.
    std::string read(const std::string& name)
    {
        std::ifstream in(_xml + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(_xml + "/" + name) << text; }
    bool exists(const std::string& name)
    {
        struct stat status;
        // lstat looks at the entry itself, so a FIFO counts without being opened.
        return lstat((_xml + "/" + name).c_str(), &status) == 0;
    }
    // _argv points into the strings of _arguments, and both are fixture members, so they stay
    // valid while the Zentar lives. Each call rebuilds them, so only one Zentar from here may be
    // alive at a time; in the loop below, each daemon is destroyed at the end of its iteration.
    std::unique_ptr<Zentar> zentar(std::vector<std::string> arguments = {})
    {
        _arguments = {"zentar"};
        _arguments.insert(_arguments.end(), arguments.begin(), arguments.end());
        _argv.clear();
        for (std::string& argument : _arguments)
            _argv.push_back(&argument[0]);
        _argv.push_back(nullptr);
        return std::make_unique<Zentar>(static_cast<int>(_arguments.size()), _argv.data());
    }

    std::string _root, _xml;
    std::vector<std::string> _arguments;
    std::vector<char*> _argv;
};

TEST_F(StartFiles, AnUnusableFileIsKeptAsideAndTheDaemonStartsFromTheFactoryFile)
{
    const std::string good = read("zentar.xml");
    std::string noInterface = good;
    // 17 is the length of ` interface="eth0"`: one space, nine letters, the equals sign and six
    // quoted characters.
    noInterface.replace(noInterface.find(" interface=\"eth0\""), 17, "");
    std::string noIp = good;
    // This erases from the ip line's indent through its newline, which is newline position − start
    // + 1 characters. It assumes the element sits on one line.
    noIp.erase(noIp.find("  <ip "), noIp.find("\n", noIp.find("  <ip ")) - noIp.find("  <ip ") + 1);
    struct Case {
        const char* what;
        std::string text;  // empty: a FIFO
        const char* reason;
    };
    const Case cases[] = {
        {"fails its schema", std::string(good).replace(good.find("network=\"24\""), 12, "network=\"forty\""),
         "Failed to validate zentar configuration file: zentar.xml"},
        {"is no XML", "not xml at all", "Failed to validate zentar configuration file: zentar.xml"},
        {"is a FIFO", "", "Failed to validate zentar configuration file: zentar.xml"},
        {"has two roots", good + "<zentar/>", "Failed to validate zentar configuration file: zentar.xml"},
        {"names no interface", noInterface, "Zentar::initXMLFile no ip element naming the interface in zentar.xml"},
        {"has no ip element", noIp, "Zentar::initXMLFile no ip element naming the interface in zentar.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old entry is removed first so that mkfifo does not fail on an existing name and
        // write does not open an earlier FIFO.
        unlink((_xml + "/zentar.xml").c_str());
        if (c.text.empty())
            ASSERT_EQ(0, mkfifo((_xml + "/zentar.xml").c_str(), 0644));
        else
            write("zentar.xml", c.text);
        // With rejected-1 taken, the rejected file must go to rejected-2 and leave rejected-1's
        // text as it is.
        write("zentar.xml.rejected-1", "an earlier one, never overwritten");
        LogCapture log;
        auto daemon = zentar();
        daemon->initialiseFromXmlFile();
        EXPECT_EQ(read("default_zentar.xml"), read("zentar.xml"));
        EXPECT_EQ("an earlier one, never overwritten", read("zentar.xml.rejected-1"));
        ASSERT_TRUE(exists("zentar.xml.rejected-2"));
        // The FIFO case checks the file type instead of reading it, which would block.
        if (c.text.empty()) {
            struct stat status;
            lstat((_xml + "/zentar.xml.rejected-2").c_str(), &status);
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
        } else {
            EXPECT_EQ(c.text, read("zentar.xml.rejected-2"));
        }
        EXPECT_TRUE(log.contains(SystemLogInterface::Error,
                                 "Zentar::initialiseFromXmlFile " + std::string(c.reason) +
                                     "; zentar.xml kept as zentar.xml.rejected-2, starting from default_zentar.xml\n"));
        // The factory file names eth0, so the settings read after the fallback must come from it.
        EthernetInterfaceConfiguration configuration;
        daemon->getXMLSwitchConfiguration(configuration);
        EXPECT_EQ("eth0", configuration.getInterfaceName());
        // Removing rejected-2 lets the next case expect the same name again.
        unlink((_xml + "/zentar.xml.rejected-2").c_str());
    }
}

TEST_F(StartFiles, AFileWithoutInterfaceIsUsedWhenTheCommandLineNamesOne)
{
    std::string text = read("zentar.xml");
    text.replace(text.find(" interface=\"eth0\""), 17, "");
    write("zentar.xml", text);
    auto daemon = zentar({"--interface", "eth1"});
    // initialise runs first, so --interface eth1 is in effect when the file without an interface
    // is checked. The file must then stay as written, with nothing rejected.
    daemon->initialise();
    daemon->initialiseFromXmlFile();
    EXPECT_EQ(text, read("zentar.xml"));
    EXPECT_FALSE(exists("zentar.xml.rejected-1"));
}

TEST_F(StartFiles, WithoutAUsableFactoryFileStartUpFailsAndTouchesNothing)
{
    write("zentar.xml", "broken");
    write("default_zentar.xml", "broken too");
    auto daemon = zentar();
    try {
        daemon->initialiseFromXmlFile();
        FAIL() << "started";
    } catch (const std::runtime_error& error) {
        // The error names zentar.xml even though the factory file is broken too, and nothing is
        // renamed.
        EXPECT_STREQ("Failed to validate zentar configuration file: zentar.xml", error.what());
    }
    EXPECT_EQ("broken", read("zentar.xml"));
    EXPECT_FALSE(exists("zentar.xml.rejected-1"));
}

TEST_F(StartFiles, TemporaryFilesOfInterruptedSavesAreRemovedAtStart)
{
    // a1B2c3 and ZZZZZZ are leftover suffixes to delete. rejected-1 and the routing.xml leftover
    // must both survive.
    write("zentar.xml.a1B2c3", "<zentar");
    write("zentar.xml.ZZZZZZ", "");
    write("zentar.xml.rejected-1", "kept");
    write("routing.xml.a1B2c3", "not ours");
    LogCapture log;
    auto daemon = zentar();
    daemon->initialiseFromXmlFile();
    EXPECT_FALSE(exists("zentar.xml.a1B2c3"));
    EXPECT_FALSE(exists("zentar.xml.ZZZZZZ"));
    EXPECT_TRUE(exists("zentar.xml.rejected-1"));
    EXPECT_TRUE(exists("routing.xml.a1B2c3"));
    EXPECT_TRUE(log.contains("Zentar::initialiseFromXmlFile removed zentar.xml.a1B2c3, left by an interrupted save\n"));
}

}  // namespace
