/*
 * Drives DigestAuthentication::check with Authorization headers built the way a digest client
 * builds them. The password file is a temporary one holding alice and bob for the realm zentar.
 * The tests cover which changes to right credentials are refused, how nonce counts must rise, how
 * nonces expire or come from another instance, and what happens when more than MaximumNonces
 * nonces are in use.
 */
#include "http/DigestAuthentication.h"
#include "http/Md5.h"
#include "http/tests/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Verdict = DigestAuthentication::Verdict;

std::string md5(const std::string& text)
{
    Md5 digest;
    digest.update(text);
    return digest.hexDigest();
}

// The Authorization header a client sends for bob's password "secret" in the realm "zentar".
struct Credentials {
    std::string nonce;
    std::string uri = "/";
    std::string count = "00000001";
    std::string password = "secret";
    std::string method = "GET";
    std::string realm = "zentar";

    std::string header() const
    {
        // HA1 = MD5(user:realm:password), the same value the password file stores for each user.
        const std::string hash = md5("bob:" + realm + ":" + password);
        // response = MD5(HA1:nonce:nc:cnonce:qop:HA2), where HA2 = MD5(method:uri); cnonce is
        // always c1.
        const std::string response =
            md5(hash + ":" + nonce + ":" + count + ":c1:auth:" + md5(method + ":" + uri));
        return "Digest username=\"bob\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri +
               "\", qop=auth, nc=" + count + ", cnonce=\"c1\", response=\"" + response + "\"";
    }
};

class DigestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each line is user:realm:HA1; alice's hash is for another password, so only bob's headers
        // can match.
        _passwords = _directory.write("passwords", "alice:zentar:" + md5("alice:zentar:other") + "\nbob:zentar:" +
                                                       md5("bob:zentar:secret") + "\n");
    }

    Verdict check(DigestAuthentication& digest, const Credentials& credentials, const std::string& path = "/",
                  const char* query = nullptr)
    {
        // The method is always GET; path and query stand for the request and are compared with the
        // uri the header signed.
        return digest.check(credentials.header().c_str(), "GET", path, query, _passwords, "zentar");
    }

    TempDirectory _directory;
    std::string _passwords;
};

TEST_F(DigestTest, AcceptsRightCredentialsForTheRequestsOwnUriOnly)
{
    DigestAuthentication digest;
    const std::string nonce = digest.newNonce();
    // Builds credentials on the shared nonce and applies one change to them.
    const auto with = [&nonce](auto change) {
        Credentials credentials{nonce};
        change(credentials);
        return credentials;
    };
    // All cases share one nonce, so each case that must be accepted uses a count above the last
    // accepted one (1, then 3). The query case uses count 2, so its refusal comes from the uri and
    // not from a used count. The encoded case shows that the signed uri is matched decoded for the
    // path, while the query is matched as sent.
    const struct {
        const char* what;
        Credentials credentials;
        std::string path;
        const char* query;
        Verdict verdict;
    } cases[] = {
        {"right", with([](Credentials&) {}), "/", nullptr, Verdict::Accepted},
        {"a wrong password", with([](Credentials& c) { c.password = "wrong"; }), "/", nullptr, Verdict::Refused},
        {"another realm", with([](Credentials& c) { c.realm = "other"; }), "/", nullptr, Verdict::Refused},
        {"a made-up nonce", with([](Credentials& c) { c.nonce = "1-2-0123456789abcdef0123456789abcdef"; }), "/",
         nullptr, Verdict::Refused},
        {"a nonce changed after signing", with([&nonce](Credentials& c) { c.nonce = "f" + nonce; }), "/", nullptr,
         Verdict::Refused},
        {"made for another URI", with([](Credentials& c) { c.uri = "/update"; }), "/", nullptr, Verdict::Refused},
        {"the URI's query left out", with([](Credentials& c) { c.count = "00000002"; }), "/", "a=1",
         Verdict::Refused},
        {"the same URI, encoded", with([](Credentials& c) { c.uri = "/a%20b?x=%20"; c.count = "00000003"; }),
         "/a b", "x=%20", Verdict::Accepted},
        {"a count that is not eight hex digits", with([](Credentials& c) { c.count = "4"; }), "/", nullptr,
         Verdict::Refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.verdict, check(digest, c.credentials, c.path, c.query)) << c.what;

    // No header, a Basic header, and a password file that does not exist are each refused.
    EXPECT_EQ(Verdict::Refused, digest.check(nullptr, "GET", "/", nullptr, _passwords, "zentar"));
    EXPECT_EQ(Verdict::Refused, digest.check("Basic Ym9iOnNlY3JldA==", "GET", "/", nullptr, _passwords, "zentar"));
    EXPECT_EQ(Verdict::Refused,
              digest.check(Credentials{nonce}.header().c_str(), "GET", "/", nullptr, _passwords + ".absent", "zentar"));
}

TEST_F(DigestTest, EachNonceCountIsAcceptedOnceAndOnlyRising)
{
    DigestAuthentication digest;
    const std::string nonce = digest.newNonce();
    // Counts are hex, so 0000000a (10) is above 3 and accepted. 0000000A is the same number in
    // capitals and is Stale as already used. 2 after 3 is Stale because counts must rise.
    const struct {
        const char* count;
        Verdict verdict;
    } sequence[] = {
        {"00000001", Verdict::Accepted}, {"00000001", Verdict::Stale},    {"00000003", Verdict::Accepted},
        {"00000002", Verdict::Stale},    {"0000000a", Verdict::Accepted}, {"0000000A", Verdict::Stale},
    };
    for (const auto& step : sequence) {
        Credentials credentials{nonce};
        credentials.count = step.count;
        EXPECT_EQ(step.verdict, check(digest, credentials)) << step.count;
    }
    // Another nonce has counts of its own.
    EXPECT_EQ(Verdict::Accepted, check(digest, Credentials{digest.newNonce()}));
}

TEST_F(DigestTest, NoncesAreAcceptedForALimitedTime)
{
    // A lifetime of zero seconds makes every nonce expired as soon as it is made.
    DigestAuthentication expiring(std::chrono::seconds(0));
    EXPECT_EQ(Verdict::Stale, check(expiring, Credentials{expiring.newNonce()}));
    Credentials wrong{expiring.newNonce()};
    wrong.password = "wrong";
    EXPECT_EQ(Verdict::Refused, check(expiring, wrong)) << "stale only for right credentials";

    // Another server's nonces (another secret) are not this one's.
    DigestAuthentication other;
    DigestAuthentication digest;
    EXPECT_EQ(Verdict::Refused, check(digest, Credentials{other.newNonce()}));
}

TEST_F(DigestTest, WhenTooManyNoncesAreInUseTheOldestAreRefused)
{
    DigestAuthentication digest;
    const std::string oldest = digest.newNonce();
    EXPECT_EQ(Verdict::Accepted, check(digest, Credentials{oldest}));
    // MaximumNonces new nonces, each used once, push the first nonce out of what is remembered.
    for (size_t i = 0; i < DigestAuthentication::MaximumNonces; ++i)
        ASSERT_EQ(Verdict::Accepted, check(digest, Credentials{digest.newNonce()})) << i;
    Credentials again{oldest};
    again.count = "00000002";
    EXPECT_EQ(Verdict::Stale, check(digest, again)) << "forgotten, so refused: its counts are no longer known";
}

}  // namespace
