#pragma once

#include <unistd.h>

#include <utility>

// Owns an open file descriptor and closes it when it goes. A negative value (what a failed open
// gives) is held as it is and never closed, so a caller can wrap the call and test afterwards.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : _descriptor(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : _descriptor(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return _descriptor; }
    bool isOpen() const { return _descriptor >= 0; }
    // Hands the descriptor over; this one holds none after.
    int release() { return std::exchange(_descriptor, -1); }
    void reset(int descriptor = -1)
    {
        if (_descriptor >= 0)
            ::close(_descriptor);
        _descriptor = descriptor;
    }

private:
    int _descriptor;
};
