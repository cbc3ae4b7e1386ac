#include "process/KillAll.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Processes whose first argument is a given name, each with its own ZENTAR_ROOT; the unit root
// of the test is a fresh name, so nothing outside the test can match.
class KillAllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/killallXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        _root = name;
        setenv("ZENTAR_ROOT", _root.c_str(), 1);
    }
    void TearDown() override
    {
        for (pid_t pid : _children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        unsetenv("ZENTAR_ROOT");
        rmdir(_root.c_str());
    }

    pid_t start(const std::string& name, const std::string& root, bool ignoreInterrupt)
    {
        const std::string script = std::string(ignoreInterrupt ? "trap '' INT; " : "") + "exec -a " + name + " sleep 60";
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("ZENTAR_ROOT", root.c_str(), 1);
            execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        _children.push_back(pid);
        // Wait until the program has replaced the shell: its first argument is the name.
        for (int i = 0; i < 500; ++i) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
            std::string first;
            std::getline(in, first, '\0');
            if (first == name)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid;
    }
    // True when the child ended (and is reaped); false while it runs.
    bool ended(pid_t pid)
    {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid;
    }
    // A killed process leaves /proc's view (its command line empties) a moment before it can be
    // reaped: wait for that with a deadline.
    bool endsSoon(pid_t pid)
    {
        for (int i = 0; i < 500; ++i) {
            if (ended(pid))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string _root;
    std::vector<pid_t> _children;
};

TEST_F(KillAllTest, InterruptEndsTheUnitsProcessesOfThatNameOnly)
{
    const pid_t unit = start("zentar-test", _root, false);
    const pid_t otherName = start("webserver-test", _root, false);
    const pid_t otherUnit = start("zentar-test", _root + "-other", false);

    EXPECT_EQ(0, killAll("zentar-test", SIGINT, 2000000, 40, matchProgramName));
    EXPECT_TRUE(endsSoon(unit));
    EXPECT_FALSE(ended(otherName));
    EXPECT_FALSE(ended(otherUnit));
}

TEST_F(KillAllTest, ReportsWhatSurvivesTheInterruptAndKillEndsIt)
{
    const pid_t stubborn = start("zentar-test", _root, true);
    EXPECT_EQ(1, killAll("zentar-test", SIGINT, 100000, 5, matchProgramName));
    EXPECT_FALSE(ended(stubborn));
    EXPECT_EQ(0, killAll("zentar-test", SIGKILL, 2000000, 40, matchProgramName));
    EXPECT_TRUE(endsSoon(stubborn));
}

TEST_F(KillAllTest, NeverSignalsItself)
{
    std::ifstream in("/proc/self/cmdline");
    std::string first;
    std::getline(in, first, '\0');
    const std::string self = first.substr(first.rfind('/') + 1);
    signal(SIGUSR1, [](int) { std::abort(); });
    EXPECT_EQ(0, killAll(self, SIGUSR1, 0, 1, matchProgramName));
    EXPECT_EQ(0, killAll("", SIGUSR1, 0, 1, matchProgramName));
    signal(SIGUSR1, SIG_DFL);
}

}  // namespace
