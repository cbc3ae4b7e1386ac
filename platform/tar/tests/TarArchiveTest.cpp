/*
 * Tests TarArchive against real tar files that the system tar writes into a fresh /tmp directory
 * for each test, checking what is held, what is refused and what raises. SetUp makes three inputs:
 * a six-byte text file, an empty file, and 70000 random bytes, which is more than the 64 KiB block
 * the reader opens files with. Each test packs those inputs with tar options that give the names
 * or entry types it needs.
 */
#include "libpattern/RegularExpression.h"
#include "tar/TarArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A scratch directory with files, packed by GNU tar.
class TarArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tararchive-XXXXXX";
        // A fatal failure here ends SetUp, and the test body is then skipped, so no command runs
        // without a directory.
        ASSERT_NE(nullptr, mkdtemp(pattern));
        _directory = pattern;
        sh("mkdir -p in && printf 'first\\n' > in/a.img && printf '' > in/empty && head -c 70000 /dev/urandom > in/big");
    }
    // The whole line is given, so rm does not run from inside the directory it removes; the first
    // argument is then ignored.
    void TearDown() override { sh("true", "rm -rf '" + _directory + "'"); }

    void sh(const std::string& command, const std::string& whole = std::string()) const
    {
        // Every command runs from the scratch directory unless a whole line is given.
        const std::string line = whole.empty() ? "cd '" + _directory + "' && " + command : whole;
        // A nonzero exit status fails the test and prints the line that ran.
        ASSERT_EQ(0, std::system(line.c_str())) << line;
    }
    std::string path(const std::string& name) const { return _directory + "/" + name; }
    std::string slurp(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string _directory;
};

std::string text(const TarArchive::FileDescriptor& descriptor)
{
    // Sized by length, so zero bytes in the random data are kept.
    return std::string(reinterpret_cast<const char*>(descriptor.data), descriptor.length);
}

TEST_F(TarArchiveTest, HoldsMembersByExactNameWithTheirBytesAndLengths)
{
    // tar stores the "./" prefix, and lookups must use it.
    sh("cd in && tar -cf ../good.tar ./a.img ./empty ./big");
    TarArchive archive(path("good.tar"));

    auto a = archive.getFileDescriptor("./a.img");
    ASSERT_TRUE(a);
    EXPECT_EQ("first\n", text(*a));
    EXPECT_FALSE(archive.getFileDescriptor("a.img")) << "names are exact";
    auto empty = archive.getFileDescriptor("./empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(0u, empty->length);
    auto big = archive.getFileDescriptor("./big");
    ASSERT_TRUE(big);
    EXPECT_EQ(slurp("in/big"), text(*big));
    // Names come back in the order tar wrote them.
    EXPECT_EQ((std::vector<std::string>{"./a.img", "./empty", "./big"}), archive.getFileNames());
    EXPECT_TRUE(archive.getRefusedMembers().empty());
}

TEST_F(TarArchiveTest, FindsTheFirstMemberWhoseNameMatchesAndKeepsTheGroups)
{
    // Two names end in -CHECKSUM; the first in archive order must be the one matched.
    sh("cp in/a.img in/zentar-CHECKSUM && cp in/a.img in/other-CHECKSUM && cd in && "
       "tar -cf ../w.tar ./a.img ./zentar-CHECKSUM ./other-CHECKSUM");
    TarArchive archive(path("w.tar"));
    RegularExpression waybill("^(.*-CHECKSUM)$");
    ASSERT_TRUE(archive.getFileName(waybill));
    // Group 1 spans the whole name, so it holds the member's full name.
    EXPECT_EQ("./zentar-CHECKSUM", waybill.getMatch(1));
    RegularExpression none("^(.*-SIGNATURE)$");
    EXPECT_FALSE(archive.getFileName(none));
}

TEST_F(TarArchiveTest, RefusesLinksAbsoluteAndParentNamesAndNamesStoredTwice)
{
    // Packs a symbolic link, a hard link to a.img, /dev/null (its exit status is ignored by the
    // ';'), ../empty and /abs by renaming, and a second a.img appended last.
    sh("cd in && ln -s /etc/passwd link && ln a.img hard && "
       "tar -cf ../bad.tar ./a.img ./link ./hard && "
       "tar -rf ../bad.tar -P /dev/null 2>/dev/null; "
       "tar -rf ../bad.tar -P --transform 's,^\\./,../,' ./empty && "
       "tar -rf ../bad.tar --transform 's,^\\./big,/abs,' -P ./big && "
       "tar -rf ../bad.tar ./a.img");
    TarArchive archive(path("bad.tar"));
    // Only the first a.img survives; every other entry is refused.
    EXPECT_EQ((std::vector<std::string>{"./a.img"}), archive.getFileNames());
    const auto& refused = archive.getRefusedMembers();
    auto refusedName = [&](const std::string& prefix) {
        for (const auto& line : refused)
            if (line.rfind(prefix + ":", 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(refusedName("./link"));
    EXPECT_TRUE(refusedName("./hard"));
    EXPECT_TRUE(refusedName("../empty"));
    EXPECT_TRUE(refusedName("/abs"));
    EXPECT_TRUE(refusedName("./a.img")) << "the second ./a.img";
    // A refused member cannot be reached by name either.
    EXPECT_FALSE(archive.getFileDescriptor("../empty"));
}

TEST_F(TarArchiveTest, RaisesForMissingTruncatedForeignAndOversizedFiles)
{
    // The truncated copy stops at 30000 bytes, inside the 70000-byte member; the gzip copy is
    // compressed, and the text file has no tar header.
    sh("cd in && tar -cf ../good.tar ./big && cd .. && head -c 30000 good.tar > truncated.tar && "
       "gzip -c good.tar > good.tar.gz && printf 'hello\\n' > text.tar && : > nothing.tar");
    const std::string names[] = {"missing.tar", "truncated.tar", "good.tar.gz", "text.tar"};
    for (const auto& name : names)
        EXPECT_THROW(TarArchive{path(name)}, std::runtime_error) << name;
    // A 1000-byte cap is below the 70000-byte member.
    EXPECT_THROW(TarArchive(path("good.tar"), 1000), std::runtime_error);
    // The same file fits the default cap of 128 MiB.
    EXPECT_NO_THROW(TarArchive{path("good.tar")});
}

}  // namespace
