/*
 * Tests reading the configuration file into an OptionList: which lines yield a name and a value,
 * how bad lines are reported, the line-length and option-count limits, and how OptionList replaces
 * values. parse() feeds text to ConfigurationFile::parse under the name used in reports. It
 * returns the options, the report, and whether all options fit.
 */
#include "webserver/ConfigurationFile.h"
#include "webserver/OptionList.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Parsed {
    OptionList::Pairs options;
    std::string report;
    bool fits;
};

// The list is taken by value, so a caller's list is never changed.
Parsed parse(const std::string& text, OptionList options = OptionList())
{
    std::istringstream in(text);
    std::ostringstream report;
    const bool fits = ConfigurationFile::parse(in, "mongoose.conf", options, report);
    return Parsed{options.pairs(), report.str(), fits};
}

TEST(ConfigurationFile, ReadsNameAndValueLines)
{
    struct Case {
        std::string text;
        OptionList::Pairs expected;
    };
    // Trailing comments, carriage returns, surrounding blanks and a missing final newline are
    // dropped, while spaces inside a value are kept. A repeated name keeps its first position and
    // takes the last value.
    const Case cases[] = {
        {"listening_port 8081 # the port\n", {{"listening_port", "8081"}}},
        {"listening_port 8081", {{"listening_port", "8081"}}},
        {"  \tdocument_root   /var/www/htdocs\n", {{"document_root", "/var/www/htdocs"}}},
        {"access_log_file /var/log/a b.log\r\n", {{"access_log_file", "/var/log/a b.log"}}},
        {"# listening_port 1\n\n   \n\t# indented comment\r\n", {}},
        {"listening_port 1\ndocument_root /a\nlistening_port 2\n", {{"listening_port", "2"}, {"document_root", "/a"}}},
        {"auth_domain zentar#comment\n", {{"auth_domain", "zentar"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        const Parsed parsed = parse(test.text);
        EXPECT_TRUE(parsed.fits);
        EXPECT_EQ(test.expected, parsed.options);
        EXPECT_EQ("", parsed.report);
    }
}

TEST(ConfigurationFile, ReportsLinesWithoutAValueByNumberAndGoesOn)
{
    const Parsed parsed = parse("listening_port 8081\n\n  lonely\nname # only a comment\ndocument_root /a\n");
    EXPECT_EQ((OptionList::Pairs{{"listening_port", "8081"}, {"document_root", "/a"}}), parsed.options);
    EXPECT_EQ("mongoose.conf: line 3 is invalid, ignoring it:\n lonely\n"
              "mongoose.conf: line 4 is invalid, ignoring it:\n name # only a comment\n",
              parsed.report);
}

TEST(ConfigurationFile, ALineIsReadUpToItsLimit)
{
    // The line is "name " plus _maximumLineLength x's, so it exceeds the limit. Keeping
    // _maximumLineLength minus 5 characters of value shows it is cut to exactly _maximumLineLength
    // characters.
    const std::string value(ConfigurationFile::_maximumLineLength, 'x');
    const Parsed parsed = parse("name " + value + "\n");
    ASSERT_EQ(1u, parsed.options.size());
    EXPECT_EQ(ConfigurationFile::_maximumLineLength - 5, parsed.options[0].second.size());
}

TEST(ConfigurationFile, OneOptionTooManyIsRefused)
{
    std::string text;
    for (size_t i = 0; i < OptionList::_maximumOptions; ++i)
        text += "option" + std::to_string(i) + " value\n";
    // Exactly _maximumOptions distinct names still fit.
    const Parsed filled = parse(text);
    EXPECT_TRUE(filled.fits);
    EXPECT_EQ(OptionList::_maximumOptions, filled.options.size());

    // One more distinct name makes parse return false; the extra option is dropped and the list
    // stays at its maximum.
    const Parsed over = parse(text + "one_more value\n");
    EXPECT_FALSE(over.fits);
    EXPECT_EQ(OptionList::_maximumOptions, over.options.size());
}

TEST(OptionList, ASecondSettingReplacesTheValueInItsPlace)
{
    OptionList options;
    EXPECT_TRUE(options.set("document_root", "."));
    EXPECT_TRUE(options.set("listening_port", "8080"));
    EXPECT_TRUE(options.set("document_root", "/var/www/htdocs"));
    EXPECT_EQ((OptionList::Pairs{{"document_root", "/var/www/htdocs"}, {"listening_port", "8080"}}), options.pairs());
    ASSERT_NE(nullptr, options.get("listening_port"));
    EXPECT_EQ("8080", *options.get("listening_port"));
    EXPECT_EQ(nullptr, options.get("ssl_certificate"));
}

// A full list refuses a new name but still takes a new value for a name it already holds.
TEST(OptionList, ReplacingStillWorksWhenFull)
{
    OptionList options;
    for (size_t i = 0; i < OptionList::_maximumOptions; ++i)
        ASSERT_TRUE(options.set("option" + std::to_string(i), "value"));
    EXPECT_FALSE(options.set("one_more", "value"));
    EXPECT_TRUE(options.set("option0", "changed"));
    EXPECT_EQ("changed", *options.get("option0"));
}

}  // namespace
