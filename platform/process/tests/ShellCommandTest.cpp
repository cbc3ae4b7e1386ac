#include "framework/LogCapture.h"
#include "process/ShellCommand.h"

#include <gtest/gtest.h>

// A target build hands "reboot" and "mount -a" to the shell of whatever machine runs it.
#ifndef ZENTAR_HOST_BUILD
#error "the shell-command tests need a host build (ZENTAR_HOST_BUILD)"
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

class UnitRootDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/unitrootXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        _root = name;
        setenv("ZENTAR_ROOT", _root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZENTAR_ROOT");
        std::system(("rm -rf '" + _root + "'").c_str());
    }
    void script(const std::string& path, const std::string& body)
    {
        // Creates the script's parent directories inside the root first, such as <root>/etc/init.d
        // for an init script.
        std::system(("mkdir -p \"$(dirname '" + _root + path + "')\"").c_str());
        std::ofstream out(_root + path);
        out << "#!/bin/sh\n" << body << "\n";
        out.close();
        chmod((_root + path).c_str(), 0755);
    }
    std::string read(const std::string& path)
    {
        std::ifstream in(_root + path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string _root;
};

TEST_F(UnitRootDirectory, FixedPathsAndMachineCommandsStayInsideTheRoot)
{
    script("/sbin/reboot", "exit 0");
    script("/etc/init.d/S42kelvo", "exit 0");
    const std::string r = _root;
    struct {
        const char* command;
        std::string line;
    } cases[] = {
        {"cp /opt/kelvo/nvsetup/etc/xml/default_zentar.xml /opt/kelvo/nvsetup/etc/xml/zentar.xml",
         "'cp' '" + r + "/opt/kelvo/nvsetup/etc/xml/default_zentar.xml' '" + r + "/opt/kelvo/nvsetup/etc/xml/zentar.xml'"},
        {"sync", "'sync'"},
        {"reboot", "'" + r + "/sbin/reboot'"},
        {"/sbin/reboot", "'" + r + "/sbin/reboot'"},
        {"/etc/init.d/S42kelvo start", "'" + r + "/etc/init.d/S42kelvo' 'start'"},
        {"/etc/init.d/S45httpd restart", ""},  // no stand-in: logged only
        {"mount -a", ""},
        {"umount /opt/kelvo/apps", ""},
        {"", ""},
    };
    // With a root set, resolve takes the root branch whatever the test-mode flag says.
    ShellCommand shell(true);
    for (const auto& c : cases)
        EXPECT_EQ(c.line, shell.resolve(c.command)) << c.command;
}

TEST_F(UnitRootDirectory, RunsTheRootsStandInAndOnlyLogsWhatHasNone)
{
    script("/sbin/reboot", "echo rebooted \"$@\" > \"$(dirname \"$0\")/../rebooted\"");
    ShellCommand shell(true);
    EXPECT_EQ(0, shell.run("reboot now"));
    EXPECT_EQ("rebooted now\n", read("/rebooted"));

    LogCapture log;
    EXPECT_EQ(0, shell.run("mount -a"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "ShellCommand::run not run on this machine: mount -a\n"));

    std::ofstream(_root + "/a.txt") << "it's";
    // Both paths are rebased into the root, so the copy reads <root>/a.txt and writes
    // <root>/b.txt.
    int status = shell.run("cp /a.txt /b.txt");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("it's", read("/b.txt"));
    EXPECT_NE(0, shell.run("cp /missing.txt /c.txt"));
}

TEST(ShellCommand, TestModeWithoutAUnitRootRunsOnlySync)
{
    // Clears any unit root already in the environment, so the no-root branches are the ones
    // tested.
    unsetenv("ZENTAR_ROOT");
    ShellCommand testMode(true);
    EXPECT_EQ("sync", testMode.resolve("sync"));
    EXPECT_EQ("", testMode.resolve("reboot"));
    EXPECT_EQ("", testMode.resolve("cp /opt/kelvo/a /opt/kelvo/b"));
    ShellCommand unit(false);
    EXPECT_EQ("cp /opt/kelvo/a /opt/kelvo/b", unit.resolve("cp /opt/kelvo/a /opt/kelvo/b"));
}

}  // namespace
