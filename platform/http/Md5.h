#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// MD5 (RFC 1321), fed in pieces; for the digest-authentication hashes of password files.
class Md5 {
public:
    Md5();

    void update(std::string_view bytes);
    // 32 lowercase hex digits; the object is spent afterwards.
    std::string hexDigest();

private:
    void transform(const uint8_t block[64]);

    uint32_t _state[4];
    uint64_t _length = 0;  // bytes fed
    uint8_t _block[64];
};
