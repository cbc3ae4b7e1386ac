/*
 * Checks modify_passwords_file, which keeps one line per user and realm in a digest password file:
 * a password adds or replaces that line, an empty or null password removes it, and lines it does
 * not own stay byte for byte.
 */
#include "webserver/modify_passwords_file.h"
#include "webserver/tests/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

// Hashes worked out independently: MD5 of "user:realm:password".
const std::string bobSecret = "bob:zentar:dcf07a4ed459118bf4b39e36a6572ad6\n";
const std::string bobChanged = "bob:zentar:2f7b8b86f016501f5255e9e19ef9f579\n";
const std::string bobOtherRealm = "bob:other:7ec741f6ea5096c34f38ee89a4202696\n";
const std::string alice = "alice:zentar:e507f0c7288ba51e5281e9699549b6f0\n";

TEST(ModifyPasswordsFile, AddsChangesAndRemovesOneUsersLineInOneRealm)
{
    struct Step {
        const char* user;
        const char* realm;
        const char* password;
        std::string expected;
    };
    // The steps run in order on one file, and each expects the whole file after it. A changed line
    // keeps its place (bob's stays first) while a new line is appended, and removing a user who
    // has no line still succeeds and leaves the file alone.
    const Step steps[] = {
        {"bob", "zentar", "secret", bobSecret},
        {"alice", "zentar", "pw", bobSecret + alice},
        {"bob", "other", "secret", bobSecret + alice + bobOtherRealm},
        {"bob", "zentar", "changed", bobChanged + alice + bobOtherRealm},
        {"bob", "zentar", "", alice + bobOtherRealm},
        {"bob", "zentar", nullptr, alice + bobOtherRealm},
        {"carol", "zentar", "", alice + bobOtherRealm},
        {"bob", "other", "", alice},
    };
    TemporaryDirectory directory;
    const std::string file = directory / "htpasswd";
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.user) + " " + step.realm + " " + (step.password ? step.password : "(none)"));
        EXPECT_TRUE(modify_passwords_file(file.c_str(), step.realm, step.user, step.password));
        EXPECT_EQ(step.expected, TemporaryDirectory::read(file));
        // No file with the ".tmp" suffix may be left behind after any step.
        EXPECT_FALSE(TemporaryDirectory::exists(file + ".tmp"));
    }
}

TEST(ModifyPasswordsFile, KeepsOtherLinesAsTheyAre)
{
    TemporaryDirectory directory;
    const std::string kept = "# comment\nnot a password line\ndave:zentar:0123\n";
    const std::string file = directory.write("htpasswd", kept);
    EXPECT_TRUE(modify_passwords_file(file.c_str(), "zentar", "bob", "secret"));
    EXPECT_EQ(kept + bobSecret, TemporaryDirectory::read(file));
}

TEST(ModifyPasswordsFile, FailsWhenTheFileCannotBeMade)
{
    TemporaryDirectory directory;
    // The parent directory does not exist, and the call must fail without creating the file.
    const std::string file = directory / "missing/htpasswd";
    EXPECT_FALSE(modify_passwords_file(file.c_str(), "zentar", "bob", "secret"));
    EXPECT_FALSE(TemporaryDirectory::exists(file));
}

}  // namespace
