/*
 * Tests that a sent upload name is cut to a bare file name, and that FirmwareUpload::store writes
 * each named, non-empty file part of a multipart body into the given directory and returns the
 * stored paths in order.
 */
#include "webserver/FirmwareUpload.h"
#include "webserver/UploadFileName.h"
#include "webserver/tests/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(UploadFileName, KeepsOnlyTheLastComponentOfTheSentName)
{
    struct Case {
        std::string sent;
        std::string stored;
    };
    // Only what follows the last slash or backslash is kept. Empty names, ".", "..", and names
    // with control characters give an empty name. The two configuration file names are refused,
    // while "Zentar.xml" shows that the match is case-sensitive.
    const Case cases[] = {
        {"fw.tar", "fw.tar"},
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"C:\\Users\\me\\fw.tar", "fw.tar"},
        {"dir/sub/", ""},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"a/..", ""},
        {"a\\.", ""},
        {"..fw", "..fw"},
        {"line\nbreak", ""},
        {"bad\x7f", ""},
        {"image version 2.bin", "image version 2.bin"},
        {"zentar.xml", ""},
        {"C:\\backup\\redbootConfiguration.xml", ""},
        {"Zentar.xml", "Zentar.xml"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sent);
        EXPECT_EQ(test.stored, UploadFileName::sanitise(test.sent));
    }
}

const std::string boundary = "----zentarBoundary";

std::string part(const std::string& variable, const std::string& fileName, const std::string& data)
{
    // Builds a single multipart form part; a part without a file name is a plain form field.
    std::string text = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + variable + "\"";
    if (!fileName.empty())
        text += "; filename=\"" + fileName + "\"";
    return text + "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

std::string body(const std::string& parts) { return parts + "--" + boundary + "--\r\n"; }

std::vector<std::string> store(const std::string& body, const TemporaryDirectory& directory)
{
    // The directory is passed with a trailing slash.
    return FirmwareUpload::store(body.data(), body.size(), directory.path() + "/");
}

TEST(FirmwareUpload, StoresEachFilePartUnderItsNameInTheDirectory)
{
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> stored;  // names in the directory
        std::vector<std::string> contents;
    };
    // Seven bytes, including a NUL and a line break followed by dashes like the start of a
    // boundary line; the length argument keeps the NUL in the string.
    const std::string binary("\x00\x01\r\n--\xff", 7);
    // A name sent twice gives one path holding the later part's bytes. An empty file, a body that
    // is not multipart, and one cut short before its closing boundary store nothing.
    const Case cases[] = {
        {"one file", body(part("file", "fw.tar", "archive bytes")), {"fw.tar"}, {"archive bytes"}},
        {"bytes kept as sent", body(part("file", "fw.bin", binary)), {"fw.bin"}, {binary}},
        {"a path is a name", body(part("file", "../../etc/passwd", "root")), {"passwd"}, {"root"}},
        {"fields are no files", body(part("submit", "", "Upload") + part("file", "fw.tar", "x")), {"fw.tar"}, {"x"}},
        {"two files, in order", body(part("a", "first.tar", "1") + part("b", "second.tar", "2")),
         {"first.tar", "second.tar"}, {"1", "2"}},
        {"the same name twice", body(part("a", "fw.tar", "old") + part("b", "fw.tar", "new")), {"fw.tar"}, {"new"}},
        {"an empty file", body(part("file", "fw.tar", "")), {}, {}},
        {"no file", body(part("submit", "", "Upload")), {}, {}},
        {"no name to use", body(part("file", "..", "x") + part("file", ".", "x") + part("file", "dir/", "x")), {}, {}},
        {"not multipart", "firmware=fw.tar", {}, {}},
        {"cut short", part("file", "fw.tar", "no closing boundary").substr(0, 60), {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TemporaryDirectory directory;
        const std::vector<std::string> stored = store(test.body, directory);
        std::vector<std::string> expected;
        for (const auto& name : test.stored)
            expected.push_back(directory / name);
        EXPECT_EQ(expected, stored);
        for (size_t i = 0; i < expected.size() && i < test.contents.size(); ++i)
            EXPECT_EQ(test.contents[i], TemporaryDirectory::read(expected[i]));
    }
}

TEST(FirmwareUpload, NeverWritesOutsideTheDirectory)
{
    TemporaryDirectory outside;
    TemporaryDirectory directory;
    const std::string target = outside.write("victim", "untouched");
    // fw.tar is a symbolic link to a file outside the directory, so writing through it would
    // change that file.
    ASSERT_EQ(0, symlink(target.c_str(), (directory / "fw.tar").c_str()));

    const std::vector<std::string> stored =
        store(body(part("file", "fw.tar", "payload") + part("file", "../victim", "payload")), directory);

    // The part named fw.tar is neither stored through the link nor listed, while "../victim"
    // becomes "victim" inside the directory.
    EXPECT_EQ(std::vector<std::string>{directory / "victim"}, stored);
    EXPECT_EQ("untouched", TemporaryDirectory::read(target));
    EXPECT_EQ("payload", TemporaryDirectory::read(directory / "victim"));
}

}  // namespace
