#pragma once

#include <cstdint>
#include <string>

// RedBoot's FIS image descriptor: one 256-byte entry of the FIS directory, words in the CPU's
// byte order. A slot whose first name byte is 0xFF is unused.
struct FisImageDescriptor {
    static constexpr unsigned _size = 256;
    static constexpr unsigned _nameSize = 16;

    unsigned char name[_nameSize];
    uint32_t flashBase;
    uint32_t memoryBase;
    uint32_t size;
    uint32_t entryPoint;
    uint32_t dataLength;
    unsigned char reserved[212];
    uint32_t descriptorChecksum;
    uint32_t fileChecksum;

    bool isUnused() const { return name[0] == 0xFF; }
    // The name up to its NUL; a name that fills all 16 bytes without one is read as 16 bytes.
    std::string getName() const;
    // Names longer than 15 bytes are cut to 15 (the NUL ends every written name).
    void setName(const std::string& text);
};

static_assert(sizeof(FisImageDescriptor) == FisImageDescriptor::_size, "a FIS descriptor is 256 bytes");
