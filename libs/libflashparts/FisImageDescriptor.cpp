/*
 * Reads a name up to its NUL or all 16 bytes, and writes one cut to 15 bytes with the rest zeroed.
 */
#include "libflashparts/FisImageDescriptor.h"

#include <cstring>

std::string FisImageDescriptor::getName() const
{
    const void* end = std::memchr(name, 0, _nameSize);
    size_t length = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - name) : _nameSize;
    return std::string(reinterpret_cast<const char*>(name), length);
}

void FisImageDescriptor::setName(const std::string& text)
{
    std::memset(name, 0, _nameSize);
    // At most 15 bytes are copied after zeroing, so byte 15 always stays NUL.
    std::memcpy(name, text.data(), std::min<size_t>(text.size(), _nameSize - 1));
}
