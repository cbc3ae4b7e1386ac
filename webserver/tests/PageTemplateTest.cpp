#include "libpage/WebPage.h"
#include "libpattern/RegularExpression.h"
#include "webserver/PageTemplate.h"
#include "webserver/tests/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace std::string_literals;

const std::map<std::string, std::string> variables{{"a", "[A]"}, {"name_2", "[N]"}, {"_", "[U]"}, {"empty", ""}};

// What the page was before the template was kept: the file's WebPage text, replaced by the expression.
std::string replacedByTheExpression(const std::string& fileName)
{
    RegularExpression variable("([$][(]([_a-zA-Z][_a-zA-Z0-9]*)[)])");
    return variable.replace(WebPage(fileName).getPageText(), variables);
}

TEST(PageTemplate, FillsAsTheExpressionReplaces)
{
    const std::string texts[] = {
        "",
        "no variables\n",
        "$(a)",
        "$(a)$(name_2)$(_)$(empty)|\n",
        "x $(unknown) y $(a) z\n",
        "$($(a)) $$(a) $(a $(1a) $() $(a-b) $(a\n)",
        "unterminated $(a",
        "$(\xc3\xa9t\xc3\xa9) $(A)",
        "lines\r\nwith\rreturns $(a)\r\n\r\n",
        "before a NUL $(a)\0after it $(a)\n"s,
        "\0$(a)"s,
    };
    TemporaryDirectory directory;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string file = directory.write("template.html", text);
        PageTemplate pageTemplate;
        EXPECT_EQ(replacedByTheExpression(file), pageTemplate.fill(file, variables));
    }
    PageTemplate missing;
    EXPECT_EQ(replacedByTheExpression(directory / "missing.html"), missing.fill(directory / "missing.html", variables));
}

TEST(PageTemplate, AFileIsReadAgainOnlyWhenItChanges)
{
    TemporaryDirectory directory;
    const std::string file = directory.write("template.html", "first $(a)\n");
    PageTemplate pageTemplate;
    pageTemplate._settleTime = std::chrono::nanoseconds(0);
    EXPECT_EQ("first [A]\r\n\r\n", pageTemplate.fill(file, variables));
    EXPECT_EQ("first [A]\r\n\r\n", pageTemplate.fill(file, variables));
    EXPECT_EQ(1u, pageTemplate.reads());

    directory.write("template.html", "the second $(a)\n");
    EXPECT_EQ("the second [A]\r\n\r\n", pageTemplate.fill(file, variables));
    EXPECT_EQ(2u, pageTemplate.reads());
    // Another file in its place.
    const std::string other = directory.write("other.html", "the third $(a)\n");
    ASSERT_EQ(0, std::rename(other.c_str(), file.c_str()));
    EXPECT_EQ("the third [A]\r\n\r\n", pageTemplate.fill(file, variables));
    // Another file name.
    const std::string fourth = directory.write("fourth.html", "fourth\n");
    EXPECT_EQ("fourth\r\n\r\n", pageTemplate.fill(fourth, variables));
    EXPECT_EQ(4u, pageTemplate.reads());
    // Gone: an empty page, as WebPage reads it, and the file is looked for again.
    ASSERT_EQ(0, std::remove(file.c_str()));
    EXPECT_EQ("", pageTemplate.fill(file, variables));
    EXPECT_EQ("", pageTemplate.fill(file, variables));
    directory.write("template.html", "back\n");
    EXPECT_EQ("back\r\n\r\n", pageTemplate.fill(file, variables));
}

// File times are coarse: a change of the same size within the same tick keeps the times, so a
// file changed just before it was read is read again.
TEST(PageTemplate, AFileChangedJustBeforeItWasReadIsReadAgain)
{
    TemporaryDirectory directory;
    const std::string file = directory.write("template.html", "one $(a)\n");
    PageTemplate pageTemplate;
    EXPECT_EQ("one [A]\r\n\r\n", pageTemplate.fill(file, variables));
    directory.write("template.html", "two $(a)\n");
    EXPECT_EQ("two [A]\r\n\r\n", pageTemplate.fill(file, variables));
    EXPECT_EQ(2u, pageTemplate.reads());
}

}  // namespace
