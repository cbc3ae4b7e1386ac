/*
 * Computes MD5 in pieces. update() fills a 64-byte block and compresses each full block into the
 * four-word state. hexDigest() feeds the padding and bit length through update(), so the last
 * block is compressed the same way, then prints the state.
 */
#include "http/Md5.h"

namespace {

// One constant per step, added in transform().
const uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The rotation amount of each of the 64 steps.
const uint8_t kShifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

uint32_t rotateLeft(uint32_t value, unsigned bits)
{
    // The shifts range from 4 to 23, so neither shift is ever 0 or 32.
    return (value << bits) | (value >> (32 - bits));
}

}  // namespace

Md5::Md5() : _state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, _block{} {}

void Md5::update(std::string_view bytes)
{
    for (char byte : bytes) {
        // _length % 64 is the position in the block, and transform() runs when the 64th byte
        // lands.
        _block[_length % 64] = static_cast<uint8_t>(byte);
        ++_length;
        if (_length % 64 == 0)
            transform(_block);
    }
}

std::string Md5::hexDigest()
{
    // Taken before the padding changes _length.
    const uint64_t bits = _length * 8;
    update(std::string_view("\x80", 1));
    // Pads to 56 mod 64, leaving 8 bytes for the length. After 3 bytes, 0x80 makes 4, 52 zeros
    // make 56, and the length makes 64, so one transform runs.
    while (_length % 64 != 56)
        update(std::string_view("\0", 1));
    char length[8];
    // The bit count is stored low byte first.
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<char>(bits >> (8 * i));
    update(std::string_view(length, sizeof length));

    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : _state) {
        for (int i = 0; i < 4; ++i) {
            // Each word is printed low byte first.
            const uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
            hex += kHex[byte >> 4];
            hex += kHex[byte & 0xf];
        }
    }
    return hex;
}

void Md5::transform(const uint8_t block[64])
{
    uint32_t words[16];
    // Each word is assembled from four bytes, low byte first.
    for (int i = 0; i < 16; ++i)
        words[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
                   uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t mix;
        unsigned index;
        // Four rounds of 16 steps, each with its own mixing function and order of words.
        if (i < 16) {
            mix = (b & c) | (~b & d);
            index = i;
        } else if (i < 32) {
            mix = (d & b) | (~d & c);
            index = (5 * i + 1) % 16;
        } else if (i < 48) {
            mix = b ^ c ^ d;
            index = (3 * i + 5) % 16;
        } else {
            mix = c ^ (b | ~d);
            index = (7 * i) % 16;
        }
        // The registers rotate one place each step.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotateLeft(a + mix + kSines[i] + words[index], kShifts[i]);
        a = next;
    }
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
}
