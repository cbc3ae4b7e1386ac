/*
 * Tests the waybill parse and gpgv verification against real gpg output. SetUp builds a temporary
 * directory with a sha256sum listing of two files, a trusted and an untrusted ed25519 key made
 * with an empty passphrase, and a keyring holding only the trusted key's export. Each test signs
 * the listing with gpg and feeds the text to Waybill and WaybillSignature; TearDown stops the gpg
 * agents before removing the directory.
 */
#include "updater/Waybill.h"
#include "updater/WaybillSignature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Two signing keys made by gpg for this test (one of them trusted), files listed by sha256sum
// and waybills clear-signed by gpg.
class WaybillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/waybill-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        _directory = pattern;
        sh("mkdir -m 700 trusted other scratch && "
           "printf 'new applications\\n' > applications.img && printf '<r/>\\n' > redbootConfiguration.xml && "
           "printf 'x' > 'name with spaces.img' && "
           "sha256sum applications.img 'name with spaces.img' > listing && "
           "for home in trusted other; do GNUPGHOME=$PWD/$home gpg --batch -q --passphrase '' "
           "--quick-generate-key \"$home <$home@test.invalid>\" ed25519 sign never 2>/dev/null; done && "
           "GNUPGHOME=$PWD/trusted gpg --batch -q --export > trustedkeys.gpg");
    }
    void TearDown() override
    {
        sh("for home in trusted other; do GNUPGHOME=$PWD/$home gpgconf --kill gpg-agent; done; true");
        std::system(("rm -rf '" + _directory + "'").c_str());
    }
    void sh(const std::string& command) const
    {
        const std::string line = "cd '" + _directory + "' && " + command;
        // ASSERT_EQ only returns from this helper, so a failed command marks the test failed while
        // the caller carries on.
        ASSERT_EQ(0, std::system(line.c_str())) << line;
    }
    // The listing clear-signed with one of the keys.
    std::string sign(const std::string& home, const std::string& listing = "listing")
    {
        // Each call overwrites signed.asc, so a signed text must be taken from the return value
        // before the next sign.
        sh("GNUPGHOME=$PWD/" + home + " gpg --batch -q --yes --output signed.asc --clearsign " + listing);
        return read("signed.asc");
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(_directory + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static Waybill::Listing parse(const std::string& text)
    {
        return Waybill::parse(Waybill::splitLines(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    }
    WaybillSignature::Result verify(const std::string& text)
    {
        return WaybillSignature::verify(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                        _directory + "/trustedkeys.gpg", _directory + "/scratch");
    }

    std::string _directory;
};

std::string replaceFirst(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(WaybillTest, ParsesSha256sumOutputClearSignedByGpgAndRefusesTheMalformedCases)
{
    const std::string good = sign("trusted");
    const std::string digest(64, 'a');
    const std::string listing = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n";
    const std::string signature = "-----BEGIN PGP SIGNATURE-----\n\nabc\n-----END PGP SIGNATURE-----\n";
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        std::vector<std::string> files;
    };
    // Entries read before an error are kept: good plus a line feed gives an empty line after the
    // end line, which reaches the default state with both files read, and a cut before "-----END"
    // stays in the signature block. CR LF on the first line only leaves a carriage return on the
    // begin line so it no longer matches, while an empty text never reaches a begin line at all.
    const Case cases[] = {
        {"gpg over sha256sum", good, "", {"applications.img", "name with spaces.img"}},
        {"no final line feed", good.substr(0, good.size() - 1), "", {"applications.img", "name with spaces.img"}},
        {"armour header first", "Hash: SHA256\n" + good, "Signature not found", {}},
        {"CR LF line ends", replaceFirst(good, "\n", "\r\n"), "Signature not found", {}},
        {"63 digits", listing + std::string(63, 'a') + "  a.img\n" + signature, "Message line syntax error", {}},
        {"64 digits, two spaces", listing + digest + "  a b.img\n" + signature, "", {"a b.img"}},
        {"line after the end", good + "\n", "Unknown state action", {"applications.img", "name with spaces.img"}},
        {"stops inside the signature", good.substr(0, good.find("-----END")), "End of Signature not found",
         {"applications.img", "name with spaces.img"}},
        {"empty listing", listing + signature, "", {}},
        {"empty file", "", "End of Signature not found", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Waybill::Listing parsed = parse(test.text);
        EXPECT_EQ(test.error, parsed.error);
        std::vector<std::string> files;
        for (const auto& entry : parsed.entries)
            files.push_back(entry.fileName);
        EXPECT_EQ(test.files, files);
    }
    Waybill::Listing parsed = parse(good);
    ASSERT_EQ(2u, parsed.entries.size());
    // The first 64 characters of sha256sum's output are the digest of applications.img, its first
    // line.
    EXPECT_EQ(read("listing").substr(0, 64), parsed.entries[0].checksum);
}

TEST_F(WaybillTest, OnlyASignatureOfATrustedKeyOverTheUnchangedTextVerifies)
{
    const std::string trusted = sign("trusted");
    WaybillSignature::Result result = verify(trusted);
    ASSERT_TRUE(result.valid) << result.error;
    // Only the body gpgv wrote back is parsed, and it holds listing lines without armour.
    Waybill::Listing body = Waybill::parseVerifiedBody(result.body);
    EXPECT_EQ("", body.error);
    ASSERT_EQ(2u, body.entries.size());
    EXPECT_EQ("name with spaces.img", body.entries[1].fileName);

    const std::string other = sign("other");
    // One changed letter in a listed name breaks the signature, the plain listing has no
    // signature, and the other key is not in the keyring.
    const std::string tampered = replaceFirst(trusted, "applications.img", "applications.imh");
    const std::string unsigned_ = read("listing");
    for (const std::string* text : {&other, &tampered, &unsigned_}) {
        // All calls share the scratch directory, so the body left by the trusted verification must
        // not reappear here.
        WaybillSignature::Result refused = verify(*text);
        EXPECT_FALSE(refused.valid);
        EXPECT_FALSE(refused.error.empty());
        // A refusal gives no body lines, so nothing from a refused waybill reaches a parse.
        EXPECT_TRUE(refused.body.empty());
    }
}

}  // namespace
