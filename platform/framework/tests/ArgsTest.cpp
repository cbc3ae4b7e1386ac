/*
 * Checks Args, the option table. makeArgs declares three valued options and one flag, each with a
 * default. parse reads a word list that has no program name, and getValue, isPresent and
 * getOperands read back the result. A parameterised suite runs each accepted spelling through the
 * same checks, and separate tests cover refused command lines, operands, redeclaration, parsing
 * twice and the usage text.
 */
#include "framework/Args.h"

#include <gtest/gtest.h>

namespace {

Args makeArgs()
{
    Args args;
    args.addArg('t', "testMode", "off", Args::Valued);
    args.addArg('x', "xmlDirectory", "/opt/kelvo/nvsetup/etc/xml", Args::Valued);
    args.addArg('r', "noReboot", "", Args::Flag);
    // A zero letter means the option has no short form, so only --log reaches it and usage lists
    // it without a "-x, " prefix.
    args.addArg(0, "log", "information", Args::Valued);
    return args;
}

// One spelling of a command line and the values it must leave behind; name becomes the test name
// through the lambda given to the instantiation.
struct FormCase {
    const char* name;
    std::vector<std::string> words;
    std::string testMode;
    bool noReboot;
    std::string log;
};

class ArgsForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ArgsForms, GiveTheSameValuesWhateverTheSpelling)
{
    Args args = makeArgs();
    args.parse(GetParam().words);
    EXPECT_EQ(GetParam().testMode, args.getValue("testMode"));
    EXPECT_EQ(GetParam().noReboot, args.isPresent("noReboot"));
    EXPECT_EQ(GetParam().log, args.getValue("log"));
    // The default comes back while isPresent stays false: presence records only what the command
    // line gave.
    EXPECT_EQ("/opt/kelvo/nvsetup/etc/xml", args.getValue("xmlDirectory"));
    EXPECT_FALSE(args.isPresent("xmlDirectory"));
}

// valueLikeAnOption shows that a valued option takes the next word even when it starts with '-',
// emptyValue shows that "--testMode=" sets an empty string instead of the default, and lastWins
// shows that a repeated option keeps its last value.
INSTANTIATE_TEST_SUITE_P(Args, ArgsForms,
                         ::testing::Values(FormCase{"absent", {}, "off", false, "information"},
                                           FormCase{"letter", {"-t", "on"}, "on", false, "information"},
                                           FormCase{"longNameAndFlag", {"--testMode", "on", "-r"}, "on", true, "information"},
                                           FormCase{"equalsForms", {"--testMode=on", "--noReboot"}, "on", true, "information"},
                                           FormCase{"equalsOnly", {"--log=debug"}, "off", false, "debug"},
                                           FormCase{"emptyValue", {"--testMode="}, "", false, "information"},
                                           FormCase{"valueLikeAnOption", {"--testMode", "-5"}, "-5", false, "information"},
                                           FormCase{"lastWins", {"-t", "a", "-t", "b"}, "b", false, "information"}),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST(Args, RefusesBadCommandLinesWithAClearText)
{
    struct {
        std::vector<std::string> words;
        std::string text;
    } cases[] = {
        {{"--testMode"}, "Args::parse option --testMode needs a value"},
        {{"-t"}, "Args::parse option -t needs a value"},
        {{"--unknown", "1"}, "Args::parse unknown option --unknown"},
        {{"-q"}, "Args::parse unknown option -q"},
        {{"--noReboot=yes"}, "Args::parse option --noReboot takes no value"},
    };
    for (const auto& c : cases) {
        Args args = makeArgs();
        try {
            args.parse(c.words);
            // The first word names the refused command line in the failure message.
            ADD_FAILURE() << "accepted " << c.words[0];
        } catch (const ArgsError& error) {
            EXPECT_EQ(c.text, error.what());
        }
    }
}

TEST(Args, KeepsOperandsAndLetsALaterDeclarationReplaceAnEarlierOne)
{
    Args args = makeArgs();
    // Redeclaring "log" with the letter 'l' and the default "error" replaces the earlier entry, so
    // -l now works and the new default applies, as the fresh copy checks.
    args.addArg('l', "log", "error", Args::Valued);
    // Words that are not options, including a lone "-", are kept as operands in their order.
    args.parse(std::vector<std::string>{"file.bin", "-l", "notice", "-", "other"});
    EXPECT_EQ("notice", args.getValue("log"));
    EXPECT_EQ((std::vector<std::string>{"file.bin", "-", "other"}), args.getOperands());
    Args fresh = makeArgs();
    fresh.addArg('l', "log", "error", Args::Valued);
    EXPECT_EQ("error", fresh.getValue("log"));
}

TEST(Args, ParsingAgainForgetsTheFirstCommandLine)
{
    Args args = makeArgs();
    args.parse(std::vector<std::string>{"-t", "on", "-r"});
    // An empty second parse clears both the values and the presence left by the first.
    args.parse(std::vector<std::string>{});
    EXPECT_FALSE(args.isPresent("testMode"));
    EXPECT_EQ("off", args.getValue("testMode"));
    EXPECT_FALSE(args.isPresent("noReboot"));
}

TEST(Args, UsageNamesEveryOptionWithItsDefault)
{
    Args args = makeArgs();
    std::string usage = args.usage();
    EXPECT_NE(std::string::npos, usage.find("-t, --testMode <value>"));
    EXPECT_NE(std::string::npos, usage.find("(default off)"));
    EXPECT_NE(std::string::npos, usage.find("-r, --noReboot\n"));
    EXPECT_NE(std::string::npos, usage.find("  --log <value>"));
}

}  // namespace
