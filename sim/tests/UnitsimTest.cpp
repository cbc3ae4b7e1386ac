/*
 * Drives Unitsim::run in process with string streams in place of the standard ones. It checks that
 * help goes to standard output with status 0, and that each malformed command gives status 2 with
 * a complaint followed by that command's usage. It also checks which board names and hex words
 * BoardCommand::parseStrap accepts and the strap each gives.
 */
#include "sim/BoardCommand.h"
#include "sim/Unitsim.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

// A fresh Unitsim per call, so no state carries from one case to the next.
Outcome unitsim(const std::vector<std::string>& words)
{
    std::ostringstream out, err;
    int status = Unitsim().run(words, out, err);
    return {status, out.str(), err.str()};
}

TEST(UnitsimWords, HelpListsEveryCommandOnStandardOutput)
{
    // All three spellings must give the full help with status 0 and nothing on standard error.
    for (const char* word : {"help", "--help", "-h"}) {
        Outcome help = unitsim({word});
        EXPECT_EQ(0, help.status);
        EXPECT_TRUE(help.err.empty());
        EXPECT_NE(std::string::npos, help.out.find("usage: unitsim <command>\n")) << word;
        EXPECT_NE(std::string::npos, help.out.find("  board <name|0xNNNN> ")) << help.out;
        EXPECT_NE(std::string::npos, help.out.find("pellam rusko tavish quenby zentar unknown")) << help.out;
        EXPECT_NE(std::string::npos, help.out.find("  show lcd ")) << help.out;
        EXPECT_NE(std::string::npos, help.out.find("  help ")) << help.out;
    }
}

TEST(UnitsimWords, BadWordsGiveTheUsageAndStatusTwo)
{
    // "show" alone and "show fpga" count as unknown commands; a command with wrong arguments gets
    // its own usage line rather than the general one.
    struct {
        std::vector<std::string> words;
        const char* complaint;
        const char* usage;
    } cases[] = {
        {{}, "unitsim: no command\n", "usage: unitsim <command>\n"},
        {{"frobnicate"}, "unitsim: unknown command \"frobnicate\"\n", "usage: unitsim <command>\n"},
        {{"show"}, "unitsim: unknown command \"show\"\n", "usage: unitsim <command>\n"},
        {{"show", "fpga"}, "unitsim: unknown command \"show\"\n", "usage: unitsim <command>\n"},
        {{"board"}, "unitsim: board takes one board name or word\n", "usage: unitsim board <name|0xNNNN>\n"},
        {{"board", "zentar", "rusko"}, "unitsim: board takes one board name or word\n",
         "usage: unitsim board <name|0xNNNN>\n"},
        {{"board", "Zentar"}, "unitsim: \"Zentar\" is neither a board name nor a word 0x0000 to 0xffff\n",
         "usage: unitsim board <name|0xNNNN>\n"},
        {{"board", "0x10000"}, "unitsim: \"0x10000\" is neither a board name nor a word 0x0000 to 0xffff\n",
         "usage: unitsim board <name|0xNNNN>\n"},
        {{"show", "lcd", "now"}, "unitsim: show lcd takes no arguments\n", "usage: unitsim show lcd\n"},
        {{"lcd", "now"}, "unitsim: show lcd takes no arguments\n", "usage: unitsim show lcd\n"},
        {{"help", "me"}, "unitsim: help takes no arguments\n", "usage: unitsim help\n"},
    };
    for (const auto& c : cases) {
        Outcome outcome = unitsim(c.words);
        std::string words = ::testing::PrintToString(c.words);
        EXPECT_EQ(2, outcome.status) << words;
        EXPECT_TRUE(outcome.out.empty()) << words;
        // Position 0 requires the complaint to be the first text on standard error.
        EXPECT_EQ(0u, outcome.err.find(c.complaint)) << words << outcome.err;
        EXPECT_NE(std::string::npos, outcome.err.find(c.usage)) << words << outcome.err;
    }
}

TEST(UnitsimWords, StrapsFromBoardNamesAndWords)
{
    // Names map to fixed straps. A word needs a "0x" or "0X" prefix and one to four hex digits in
    // either case. Decimal text, a bare prefix, signs, blanks, non-hex digits, uppercase names and
    // a trailing space are all refused.
    struct {
        const char* word;
        bool valid;
        unsigned strap;
    } cases[] = {
        {"pellam", true, 0xFFF0}, {"rusko", true, 0xFFF2},  {"tavish", true, 0xFFFA}, {"quenby", true, 0xFFFC},
        {"zentar", true, 0xFFFD}, {"unknown", true, 0xFFFF}, {"0xFFFD", true, 0xFFFD}, {"0x1232", true, 0x1232},
        {"0X7", true, 0x0007},    {"0xabcd", true, 0xABCD},  {"0x0", true, 0},         {"0x", false, 0},
        {"0x12345", false, 0},    {"1232", false, 0},        {"", false, 0},           {"0x-1", false, 0},
        {"0x 1", false, 0},       {"0xG", false, 0},         {"ZENTAR", false, 0},     {"zentar ", false, 0},
    };
    for (const auto& c : cases) {
        // The 0x5555 start keeps a valid case from passing on a value that was never written; only
        // "0x0" expects 0.
        std::uint16_t strap = 0x5555;
        EXPECT_EQ(c.valid, BoardCommand::parseStrap(c.word, strap)) << c.word;
        if (c.valid) {
            EXPECT_EQ(c.strap, strap) << c.word;
        }
    }
}

}  // namespace
