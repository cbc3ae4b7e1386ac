#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Digest access authentication (MD5, quality of protection "auth") against a password file of
// user:realm:hash lines. The nonces are this object's own: each carries the time it was issued
// and a signature made with a secret drawn at start, so none can be made up; one is accepted
// for a limited time, and with a nonce count above any accepted with it before, so a captured
// header is not accepted again. The digest's URI must be the request's own.
class DigestAuthentication {
public:
    enum class Verdict {
        Accepted,
        Refused,  // no or wrong credentials
        Stale,    // right credentials on a nonce that is too old or already used with that count
    };

    static constexpr std::chrono::seconds DefaultNonceLifetime{300};
    // Nonces remembered with their highest count; when more are in use the oldest are refused.
    static constexpr size_t MaximumNonces = 1024;

    explicit DigestAuthentication(std::chrono::seconds nonceLifetime = DefaultNonceLifetime);
    DigestAuthentication(const DigestAuthentication&) = delete;
    DigestAuthentication& operator=(const DigestAuthentication&) = delete;

    // For a challenge.
    std::string newNonce();

    // authorization: the request's Authorization header (null if none); path: its URL-decoded
    // path as the server sees it; query: its query string as sent (null if none).
    Verdict check(const char* authorization, const std::string& method, const std::string& path, const char* query,
                  const std::string& passwordFile, const std::string& realm);

private:
    using Clock = std::chrono::steady_clock;

    std::string sign(const std::string& issued) const;
    // The time a nonce of ours was issued; false for one that is not ours.
    bool issueTime(const std::string& nonce, Clock::rep& issued) const;
    // Records count for nonce; false when it is not above the last one accepted.
    bool takeCount(const std::string& nonce, Clock::rep issued, uint32_t count);
    void forgetExpired(Clock::rep now);

    const Clock::rep _nonceLifetime;
    const std::string _secret;
    std::mutex _mutex;  // workers check side by side
    uint64_t _serial = 0;
    // Accepted nonces: issue time and highest count, by nonce.
    std::map<std::string, std::pair<Clock::rep, uint32_t>> _counts;
    // Nonces issued before this are refused: they were forgotten to keep the table bounded.
    Clock::rep _oldestAccepted = 0;
};
