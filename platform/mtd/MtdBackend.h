#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

// One open MTD character device, as the kernel offers it: a position, reads and writes from it,
// and the erase request. Results are the system calls' (-1 with errno on failure).
class MtdChannel {
public:
    virtual ~MtdChannel() = default;

    // lseek(SEEK_SET): the kernel refuses positions past the device's end (EINVAL).
    virtual off_t seek(off_t offset) = 0;
    virtual ssize_t read(void* buffer, size_t length) = 0;
    // A write clears bits only: bytes not erased before end up as the AND of old and new.
    virtual ssize_t write(const void* buffer, size_t length) = 0;
    // MEMERASE: the erase blocks of [start, start + length) become 0xFF; both multiples of the
    // erase size.
    virtual int erase(uint32_t start, uint32_t length) = 0;
};

// Where the MTD devices are: the unit's kernel, or on a PC under a unit root (ZENTAR_ROOT) the
// simulated flash. Callers read the same either way.
class MtdBackend {
public:
    virtual ~MtdBackend() = default;

    // The backend for this process: the simulated flash when a unit root is set (host builds),
    // the kernel's devices otherwise.
    static std::shared_ptr<MtdBackend> create();

    // The path the MTD table (fixed path "/proc/mtd") is read from.
    virtual std::string tablePath(const std::string& table) const = 0;
    // Opens a device path such as "/dev/mtd3" with open(2) flags; null with errno on failure.
    virtual std::unique_ptr<MtdChannel> open(const std::string& devicePath, int flags) = 0;
    // The kernel's partition calls (BLKPG on the whole-flash device). addPartition gives the new
    // partition's number (the N of mtdN: the lowest free one) or -1 with errno.
    virtual int addPartition(const std::string& label, uint32_t offset, uint32_t size) = 0;
    virtual int deletePartition(int number) = 0;
};
