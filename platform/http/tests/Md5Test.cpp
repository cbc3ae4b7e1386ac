/*
 * Checks the Md5 class against known digests, including inputs around the block padding edge. It
 * also checks that the digest does not depend on how the input is split across update calls.
 * mongoose::mg_md5 is checked to concatenate a nullptr-terminated list of strings, hash it, and
 * write 32 hex digits plus a NUL into a 33-byte buffer.
 */
#include "http/Md5.h"
#include "http/mongoose.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A single update followed by hexDigest gives the lowercase hex form that the cases compare
// against.
std::string md5Of(const std::string& bytes)
{
    Md5 md5;
    md5.update(bytes);
    return md5.hexDigest();
}

TEST(Md5, KnownDigests)
{
    // 55 bytes plus the 0x80 pad byte and the 8-byte length exactly fill one 64-byte block, so 56
    // bytes forces a second block.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        // RFC 1321, appendix A.5
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // A password file's hash, and lengths around the padding edge (55, 56, 64 bytes)
        {"bob:realm:secret", "9071133fac5c49348100bd01b440dfcc"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string("\0\xff\r\n", 4), "a0768490dadf888828db23dd7d19e193"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.digest, md5Of(c.input)) << "input of " << c.input.size() << " bytes";
}

TEST(Md5, PiecesGiveTheDigestOfTheirConcatenation)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += char('a' + i % 26);
    const std::string whole = md5Of(text);
    // Splits at 0 and 299 leave one piece empty, 63, 64 and 65 put the seam around the first block
    // boundary, and 128 puts it on the second.
    for (size_t split : {size_t(0), size_t(1), size_t(55), size_t(63), size_t(64), size_t(65), size_t(128), size_t(299)}) {
        Md5 md5;
        md5.update(text.substr(0, split));
        md5.update(text.substr(split));
        EXPECT_EQ(whole, md5.hexDigest()) << "split at " << split;
    }
}

TEST(Md5, MgMd5HashesTheListOfStrings)
{
    char buf[33];
    // mg_md5 returns buf itself, and the five pieces join to "bob:realm:secret", the same input as
    // the password-file case.
    EXPECT_EQ(buf, mongoose::mg_md5(buf, "bob", ":", "realm", ":", "secret", nullptr));
    EXPECT_STREQ("9071133fac5c49348100bd01b440dfcc", buf);
    // An empty list hashes the empty string.
    EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", mongoose::mg_md5(buf, nullptr));
    // Empty strings in the list add nothing, so "a", "", "b", "c" hashes as "abc".
    EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", mongoose::mg_md5(buf, "a", "", "b", "c", nullptr));
}

}  // namespace
