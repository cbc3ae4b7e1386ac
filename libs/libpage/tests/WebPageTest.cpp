/*
 * Tests WebPage against files written into a private temporary directory: how lines map to
 * "\r\n"-terminated page text, a missing file, rereading after the file changes, and stream
 * output.
 */
#include "libpage/WebPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class WebPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, which needs the writable buffer from data().
        std::string pattern = (std::filesystem::temp_directory_path() / "webpage-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _directory = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing.
        std::filesystem::remove_all(_directory, ignored);
    }

    // Binary, so the bytes on disk are exactly those given.
    std::string write(const std::string& name, const std::string& contents)
    {
        std::string path = (_directory / name).string();
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << contents;
        return path;
    }

    std::filesystem::path _directory;
};

struct PageCase {
    const char* name;
    std::string contents;
    std::string pageText;
};

// Traced for "a\nb\n": the getline calls read "a" and "b" without reaching end of file, and a
// third getline reads nothing and sets eof, so an empty third line is added. An empty file still
// passes one getline and gives "\r\n".
const PageCase pageCases[] = {
    {"two lines ending in newlines", "a\nb\n", "a\r\nb\r\n\r\n"},
    {"no final newline", "a", "a\r\n"},
    {"lines with carriage returns", "a\r\nb\r\n", "a\r\r\nb\r\r\n\r\n"},
    {"empty file", "", "\r\n"},
    {"only a newline", "\n", "\r\n\r\n"},
    {"blank lines and spaces kept", "<p> x </p>\n\n  $(ip)", "<p> x </p>\r\n\r\n  $(ip)\r\n"},
};

TEST_F(WebPageTest, LinesEachFollowedByCarriageReturnLineFeed)
{
    for (const PageCase& item : pageCases) {
        SCOPED_TRACE(item.name);
        std::string path = write("page.html", item.contents);
        WebPage page(path);
        EXPECT_EQ(page.getFileName(), path);
        EXPECT_EQ(page.getPageText(), item.pageText);
    }
}

TEST_F(WebPageTest, MissingFileGivesEmptyText)
{
    std::string path = (_directory / "absent.html").string();
    // When the file cannot be opened the stream is not good, so the loop never runs and the text
    // stays empty.
    EXPECT_NO_THROW({
        WebPage page(path);
        EXPECT_EQ(page.getPageText(), "");
    });
}

TEST_F(WebPageTest, ReadingAgainReplacesTheText)
{
    std::string path = write("page.html", "old\n");
    WebPage page(path);
    ASSERT_EQ(page.getPageText(), "old\r\n\r\n");

    // The file is truncated and rewritten; the page changes only when readPageFromFile is called.
    write("page.html", "new");
    page.readPageFromFile();
    EXPECT_EQ(page.getPageText(), "new\r\n");

    std::filesystem::remove(path);
    // A reread of a removed file clears the old text rather than keeping it.
    page.readPageFromFile();
    EXPECT_EQ(page.getPageText(), "");
}

TEST_F(WebPageTest, StreamGetsThePageText)
{
    WebPage page(write("page.html", "<html>\n</html>"));
    std::ostringstream out;
    out << "[" << page << "]";
    EXPECT_EQ(out.str(), "[<html>\r\n</html>\r\n]");
}

} // namespace
