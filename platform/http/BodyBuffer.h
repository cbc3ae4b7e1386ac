#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>

// The bytes of a request body, in pages of their own that grow in place (mremap) as bytes come:
// growing copies nothing, so a large body never needs twice its size, and its memory goes back
// to the system when the buffer goes.
class BodyBuffer {
public:
    BodyBuffer() = default;
    ~BodyBuffer()
    {
        if (_data != nullptr)
            munmap(_data, _capacity);
    }
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;

    // At least capacity bytes; false when the system has none.
    bool reserve(size_t capacity)
    {
        if (capacity <= _capacity)
            return true;
        void* grown = _data == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : mremap(_data, _capacity, capacity, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            return false;
        _data = static_cast<char*>(grown);
        _capacity = capacity;
        return true;
    }
    // Within the capacity.
    void append(const char* bytes, size_t length)
    {
        std::memcpy(_data + _size, bytes, length);
        _size += length;
    }

    // NUL-terminated when the capacity leaves room.
    char* data() { return _data; }
    size_t size() const { return _size; }
    size_t capacity() const { return _capacity; }

private:
    char* _data = nullptr;
    size_t _size = 0;
    size_t _capacity = 0;
};
