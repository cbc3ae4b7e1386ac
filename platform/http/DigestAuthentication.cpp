/*
 * Checks Digest Authorization headers against a password file. check parses the header's
 * parameters and refuses anything other than this realm, qop auth, an eight-digit hex nonce count,
 * a client nonce, MD5 or no algorithm, and a URI matching the request. It then verifies the
 * nonce's signature, rebuilds the expected response from the stored hash and compares it in
 * constant time. Only after that does it apply the nonce lifetime and the per-nonce count table.
 * Nonces are "issue-time-serial-signature", signed with md5 of a secret drawn at construction.
 * _serial, _counts and _oldestAccepted are shared by workers and changed only under _mutex.
 */
#include "http/DigestAuthentication.h"

#include "http/Md5.h"

#include <civetweb.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

const char kDigest[] = "Digest ";

// The parameters of a Digest header: name=value or name="value", separated by commas.
std::map<std::string, std::string> parameters(const char* text)
{
    std::map<std::string, std::string> found;
    const char* at = text;
    for (;;) {
        while (*at == ' ' || *at == '\t' || *at == ',')
            ++at;
        const char* equals = std::strchr(at, '=');
        if (*at == '\0' || equals == nullptr)
            return found;
        std::string name(at, size_t(equals - at));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        at = equals + 1;
        while (*at == ' ' || *at == '\t')
            ++at;
        std::string value;
        if (*at == '"') {
            const char* end = std::strchr(at + 1, '"');
            if (end == nullptr)
                return found;
            value.assign(at + 1, size_t(end - at - 1));
            at = end + 1;
        } else {
            const size_t length = std::strcspn(at, ", \t");
            value.assign(at, length);
            at += length;
        }
        // Lowercased so that field() finds a name however the client spelled it.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // A parameter given twice makes the header ambiguous.
        if (!found.emplace(name, value).second)
            return {};
    }
}

std::string md5(const std::string& text)
{
    Md5 digest;
    digest.update(text);
    return digest.hexDigest();
}

// The hash stored for user and realm, or empty.
std::string storedHash(const std::string& passwordFile, const std::string& user, const std::string& realm)
{
    // The first line starting with "user:realm:" wins; the rest of that line, without its line
    // ending, is the hash. A file that cannot be opened gives an empty hash, which check refuses.
    FILE* file = std::fopen(passwordFile.c_str(), "re");
    if (file == nullptr)
        return std::string();
    std::string hash;
    char line[512];
    const std::string prefix = user + ":" + realm + ":";
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.compare(0, prefix.size(), prefix) == 0) {
            hash = text.substr(prefix.size());
            break;
        }
    }
    std::fclose(file);
    return hash;
}

// A length mismatch returns at once; equal lengths are ORed byte by byte over the whole string, so
// the time does not depend on where they differ.
bool equalInConstantTime(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string randomSecret()
{
    unsigned char bytes[32] = {};
    // When /dev/urandom cannot be read, bytes stay zero and only the clock value below varies.
    const int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (random >= 0) {
        if (read(random, bytes, sizeof bytes) != ssize_t(sizeof bytes)) {
            // Left as far as it was read; the time below still makes the secret this run's.
        }
        close(random);
    }
    std::string secret(reinterpret_cast<const char*>(bytes), sizeof bytes);
    // The steady clock count is appended, so the secret also varies by start time.
    secret += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return secret;
}

// The digest's URI against the request: the same path once decoded, the same query as sent.
bool sameUri(const std::string& digestUri, const std::string& path, const char* query)
{
    // Both the digest URI and the request must have a query, or neither. The query is compared as
    // sent, and the path only after decoding. Example: "/a%20b?x=1" matches path "/a b" with query
    // "x=1".
    const size_t mark = digestUri.find('?');
    const std::string digestPath = digestUri.substr(0, mark);
    if ((mark == std::string::npos) != (query == nullptr))
        return false;
    if (query != nullptr && digestUri.compare(mark + 1, std::string::npos, query) != 0)
        return false;
    std::vector<char> decoded(digestPath.size() + 1);
    // The final 0 asks for plain URL decoding rather than form decoding; a negative length means
    // the path could not be decoded.
    const int length = mg_url_decode(digestPath.c_str(), int(digestPath.size()), decoded.data(), int(decoded.size()), 0);
    return length >= 0 && path == std::string(decoded.data(), size_t(length));
}

}  // namespace

DigestAuthentication::DigestAuthentication(std::chrono::seconds nonceLifetime)
    : _nonceLifetime(std::chrono::duration_cast<Clock::duration>(nonceLifetime).count()), _secret(randomSecret())
{
}

std::string DigestAuthentication::newNonce()
{
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Taken under the mutex, so two nonces issued in the same clock tick still differ.
        serial = ++_serial;
    }
    char issued[64];
    // Example: ticks 0x1a2b and serial 3 give issued "1a2b-3", and the nonce "1a2b-3-" followed by
    // 32 hex digits of md5(secret:1a2b-3).
    std::snprintf(issued, sizeof issued, "%llx-%llx",
                  static_cast<unsigned long long>(Clock::now().time_since_epoch().count()),
                  static_cast<unsigned long long>(serial));
    return std::string(issued) + "-" + sign(issued);
}

std::string DigestAuthentication::sign(const std::string& issued) const
{
    return md5(_secret + ":" + issued);
}

bool DigestAuthentication::issueTime(const std::string& nonce, Clock::rep& issued) const
{
    // The signature follows the last '-', so a nonce of ours verifies only if everything before it
    // was signed with this object's secret.
    const size_t signature = nonce.rfind('-');
    if (signature == std::string::npos || !equalInConstantTime(sign(nonce.substr(0, signature)), nonce.substr(signature + 1)))
        return false;
    // strtoull stops at the first '-', so only the leading hex issue time is read.
    issued = Clock::rep(std::strtoull(nonce.c_str(), nullptr, 16));
    return true;
}

DigestAuthentication::Verdict DigestAuthentication::check(const char* authorization, const std::string& method,
                                                          const std::string& path, const char* query,
                                                          const std::string& passwordFile, const std::string& realm)
{
    // The scheme and its trailing space are matched ignoring case.
    if (authorization == nullptr || strncasecmp(authorization, kDigest, sizeof kDigest - 1) != 0)
        return Verdict::Refused;
    const auto given = parameters(authorization + sizeof kDigest - 1);
    const auto field = [&given](const char* name) {
        const auto found = given.find(name);
        return found == given.end() ? std::string() : found->second;
    };
    const std::string user = field("username");
    const std::string nonce = field("nonce");
    const std::string uri = field("uri");
    const std::string count = field("nc");
    const std::string clientNonce = field("cnonce");
    const std::string algorithm = field("algorithm");
    // field() gives an empty string for a missing parameter, so a missing realm, qop or nc fails
    // these tests as well.
    if (user.empty() || field("realm") != realm || field("qop") != "auth" || count.size() != 8 ||
        count.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || clientNonce.empty() ||
        !(algorithm.empty() || strcasecmp(algorithm.c_str(), "MD5") == 0) || !sameUri(uri, path, query))
        return Verdict::Refused;
    Clock::rep issued = 0;
    if (!issueTime(nonce, issued))
        return Verdict::Refused;
    const std::string hash = storedHash(passwordFile, user, realm);
    if (hash.empty())
        return Verdict::Refused;
    // md5 of stored hash, nonce, nc, cnonce, "auth" and md5(method:uri), joined by colons; the
    // nonce and URI are the client's, already checked above.
    const std::string expected =
        md5(hash + ":" + nonce + ":" + count + ":" + clientNonce + ":auth:" + md5(method + ":" + uri));
    if (!equalInConstantTime(expected, field("response")))
        return Verdict::Refused;

    const Clock::rep now = Clock::now().time_since_epoch().count();
    // Lifetime and count are checked only after the response is proven, so a wrong password is
    // always Refused, never Stale.
    if (now - issued > _nonceLifetime)
        return Verdict::Stale;
    // nc is read as hex; its format was checked above.
    return takeCount(nonce, issued, uint32_t(std::strtoul(count.c_str(), nullptr, 16))) ? Verdict::Accepted
                                                                                         : Verdict::Stale;
}

bool DigestAuthentication::takeCount(const std::string& nonce, Clock::rep issued, uint32_t count)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Expired entries go first so they do not count toward MaximumNonces.
    forgetExpired(Clock::now().time_since_epoch().count());
    // A nonce issued before the floor was forgotten with its count, so accepting it could replay
    // an old header.
    if (issued < _oldestAccepted)
        return false;
    auto entry = _counts.find(nonce);
    if (entry == _counts.end()) {
        // Evicts the entry with the earliest issue time, by a linear scan, until there is room.
        // The floor then moves just past it: evicting one issued at 500 refuses every nonce issued
        // at 500 or before.
        while (_counts.size() >= MaximumNonces) {
            auto oldest = _counts.begin();
            for (auto it = _counts.begin(); it != _counts.end(); ++it)
                if (it->second.first < oldest->second.first)
                    oldest = it;
            _oldestAccepted = std::max(_oldestAccepted, oldest->second.first + 1);
            _counts.erase(oldest);
        }
        // The new nonce may itself be no later than the one just evicted.
        if (issued < _oldestAccepted)
            return false;
        _counts.emplace(nonce, std::make_pair(issued, count));
        return true;
    }
    // Counts must rise strictly, but may skip: after 1, another 1 is Stale and 3 is Accepted.
    if (count <= entry->second.second)
        return false;
    entry->second.second = count;
    return true;
}

void DigestAuthentication::forgetExpired(Clock::rep now)
{
    for (auto it = _counts.begin(); it != _counts.end();) {
        // Entries live as long as their nonces can pass check's lifetime test.
        if (now - it->second.first > _nonceLifetime)
            it = _counts.erase(it);
        else
            ++it;
    }
}
