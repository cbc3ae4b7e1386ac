/*
 * Runs the built unitsim binary as a child process beside an in-process program in test mode, and
 * checks that the two meet through shared-memory sections. A strap written by unitsim is the board
 * that HardwareId then reads, and text written through Lcd is what "unitsim show lcd" prints. The
 * fixture registers only the board-id and display models and unlinks both sections before and
 * after each test. The tests also cover unitsim's exit statuses and messages for bad words and
 * missing panels.
 */
#include "framework/Application.h"
#include "libLcd/Lcd.h"
#include "libLcd/LcdLayout.h"
#include "libboardid/BoardIdLayout.h"
#include "libboardid/HardwareId.h"
#include "libhwmap/RegisterModels.h"
#include "sim/BoardIdModel.h"
#include "sim/Hd44780Model.h"
#include "sim/LcdPanel.h"
#include "sim/SharedSection.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn is handed this so the child runs with the test's own environment.
extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the built unitsim with the words, as a person would from a shell.
Outcome unitsim(const std::vector<std::string>& words)
{
    // The child's standard output and error are redirected onto these unique temporary files and
    // read back once it has exited.
    char outPath[] = "/tmp/unitsimOutXXXXXX";
    char errPath[] = "/tmp/unitsimErrXXXXXX";
    int out = mkstemp(outPath);
    int err = mkstemp(errPath);
    // status stays -1 if the spawn fails, the wait fails, or the child did not exit normally, so
    // such runs fail the status checks.
    Outcome run;
    if (out >= 0 && err >= 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
        std::vector<std::string> arguments{UNITSIM_PATH};
        arguments.insert(arguments.end(), words.begin(), words.end());
        // posix_spawn takes mutable char pointers; these point into `arguments`, which outlives
        // the call.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, UNITSIM_PATH, &actions, nullptr, argv.data(), environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
        posix_spawn_file_actions_destroy(&actions);
        run.out = slurp(outPath);
        run.err = slurp(errPath);
    }
    for (int descriptor : {out, err})
        if (descriptor >= 0)
            close(descriptor);
    // Unlinking after closing removes both files whether or not the spawn succeeded.
    unlink(outPath);
    unlink(errPath);
    return run;
}

// One Application for the whole executable, built on first use; the static name and argv array
// stay valid for its lifetime.
Application& application()
{
    static char name[] = "unitsimtest";
    static char* argv[] = {name, nullptr};
    static Application instance(1, argv, "unitsimtest");
    return instance;
}

// A program in test mode on a PC, with the simulator's models, and a person with unitsim beside
// it. Uses the unit's fixed section names.
class UnitOnThePc : public ::testing::Test {
protected:
    // The simulator's models of these two sections alone: registering them all would also make
    // the port models' shared state, which other test executables use.
    void SetUp() override
    {
        // Unlinking at setup too ensures no section left over from an earlier run is opened
        // instead of a fresh one.
        removeSections();
        RegisterModels::add(BoardIdLayout::_sectionName, BoardIdModel::create);
        RegisterModels::add(LcdLayout::_sectionName, Hd44780Model::create);
    }
    void TearDown() override
    {
        RegisterModels::remove(BoardIdLayout::_sectionName);
        RegisterModels::remove(LcdLayout::_sectionName);
        removeSections();
    }
    static void removeSections()
    {
        shm_unlink(BoardIdLayout::_sectionName);
        shm_unlink(LcdLayout::_sectionName);
    }
};

TEST_F(UnitOnThePc, TheSimulatorModelsTheUnitsSections)
{
    // The fixture's two models are removed first, so the checks show that registerModels alone
    // adds them.
    RegisterModels::remove("HARDWAREID");
    RegisterModels::remove("LCD_DISPLAY");
    Simulator::registerModels();
    EXPECT_TRUE(RegisterModels::has("HARDWAREID"));
    EXPECT_TRUE(RegisterModels::has("LCD_DISPLAY"));
    {
        HardwareId board(true);
        Lcd lcd(application(), true);
        lcd.map(0x60000000, 8);
        lcd.display("modelled", "");
        // 0xFFFD is zentar's strap; writing it into the program's existing section changes what
        // `board` reports.
        unsigned strap = 0xFFFD;
        SharedSection(BoardIdLayout::_sectionName, SharedSection::OpenExisting)
            .write(BoardIdLayout::_strapOffset, strap);
        EXPECT_EQ("zentar", board.getBoardIdString());
        // The row reads back padded with blanks to the panel's 16 columns.
        EXPECT_EQ("modelled        ", LcdPanel(lcd).getRow(0));
    }
    Simulator::unregisterModels();
    EXPECT_FALSE(RegisterModels::has("HARDWAREID"));
    EXPECT_FALSE(RegisterModels::has("LCD_DISPLAY"));
}

TEST_F(UnitOnThePc, AStrapSetWithUnitsimIsTheBoardTheProgramFinds)
{
    // For each case, the line unitsim prints gives the strap as four lowercase hex digits: a name
    // word prints its strap, and an unlisted strap reports the board as unknown.
    struct {
        const char* word;
        const char* said;
        const char* board;
    } cases[] = {
        {"zentar", "HARDWAREID strapped 0xfffd: board zentar\n", "zentar"},
        {"0x1232", "HARDWAREID strapped 0x1232: board rusko\n", "rusko"},
        {"0x0007", "HARDWAREID strapped 0x0007: board unknown\n", "unknown"},
        {"quenby", "HARDWAREID strapped 0xfffc: board quenby\n", "quenby"},
    };
    for (const auto& c : cases) {
        Outcome run = unitsim({"board", c.word});
        EXPECT_EQ(0, run.status) << c.word << run.err;
        EXPECT_EQ(c.said, run.out);
        {
            HardwareId board(true);
            EXPECT_EQ("HARDWAREID", board.getName());
            EXPECT_EQ(c.board, board.getBoardIdString()) << c.word;
        }
        EXPECT_FALSE(SharedSection::exists("HARDWAREID"));  // gone with the program's mapping
    }
}

TEST_F(UnitOnThePc, ARunningProgramSeesTheStrapChange)
{
    // A fresh section with no strap written reads as pellam.
    HardwareId board(true);
    EXPECT_EQ("pellam", board.getBoardIdString());
    Outcome run = unitsim({"board", "tavish"});
    ASSERT_EQ(0, run.status) << run.err;
    // The same HardwareId object, never recreated, sees the strap unitsim wrote.
    EXPECT_EQ("tavish", board.getBoardIdString());
}

TEST_F(UnitOnThePc, BadWordsLeaveTheStrapAlone)
{
    // Five hex digits exceed 0xffff, so unitsim exits with status 2 before creating the section.
    Outcome run = unitsim({"board", "0xfffff"});
    EXPECT_EQ(2, run.status);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(std::string::npos, run.err.find("usage: unitsim board <name|0xNNNN>\n")) << run.err;
    EXPECT_FALSE(SharedSection::exists("HARDWAREID"));

    // No words is a usage error on standard error, while "help" prints the same usage on standard
    // output with status 0.
    Outcome nothing = unitsim({});
    EXPECT_EQ(2, nothing.status);
    EXPECT_NE(std::string::npos, nothing.err.find("usage: unitsim <command>\n"));
    Outcome help = unitsim({"help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("usage: unitsim <command>\n"));
}

TEST_F(UnitOnThePc, UnitsimShowsTheFrontPanelAProgramWrote)
{
    Lcd lcd(application(), true);
    lcd.map(0x60000000, 8);
    // The second row is cut at 16 characters in the printed panel.
    lcd.display("Zentar 1.5.1", "192.168.1.234 AES50");
    const std::string panel = "+----------------+\n"
                              "|Zentar 1.5.1    |\n"
                              "|192.168.1.234 AE|\n"
                              "+----------------+\n";
    // A bare "lcd" is accepted as a short form of "show lcd".
    for (const std::vector<std::string>& words : {std::vector<std::string>{"show", "lcd"}, {"lcd"}}) {
        Outcome run = unitsim(words);
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(panel, run.out);
    }
    // Looking leaves the program's section in place.
    EXPECT_TRUE(SharedSection::exists("LCD_DISPLAY"));
    EXPECT_TRUE(lcd.isMapped());
}

TEST_F(UnitOnThePc, NoPanelToShow)
{
    // A missing panel gives status 1, not the usage status 2, and looking does not create the
    // section.
    Outcome none = unitsim({"show", "lcd"});
    EXPECT_EQ(1, none.status);
    EXPECT_TRUE(none.out.empty());
    EXPECT_EQ("unitsim: no front panel: no program in test mode has mapped LCD_DISPLAY\n", none.err);
    EXPECT_FALSE(SharedSection::exists("LCD_DISPLAY"));

    // With the models unregistered, the Lcd maps its section with no display model, so unitsim
    // finds the section but no panel in it.
    Simulator::unregisterModels();
    Lcd lcd(application(), true);
    lcd.map(0x60000000, 8);
    lcd.display("no", "model");
    Outcome bare = unitsim({"show", "lcd"});
    EXPECT_EQ(1, bare.status);
    EXPECT_EQ("unitsim: LCD_DISPLAY holds no panel: no display model is attached\n", bare.err);
}

}  // namespace
