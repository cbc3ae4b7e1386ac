/*
 * Reads, writes, verifies and erases one MTD partition through channels that the shared backend
 * opens, and removes or re-adds its kernel partition. Each write or verify checks the length
 * against the partition size, then opens its own channel. A write erases the covered blocks and
 * writes from offset 0; a verify compares from offset 0 in 64 KiB chunks. Every failure goes
 * through fail, which logs and throws, so callers get either the whole length or an exception.
 * Only open, read and close keep a channel (_reader) between calls; deletePartition drops it and
 * marks the device so that later opens fail until addPartition succeeds.
 */
#include "mtd/MtdDevice.h"

#include "framework/SystemLoggerSingleton.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Lower case without padding: 0x2000 gives "0x2000" and 0 gives "0x0", the form the tests look for
// in the log.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The whole file behind the descriptor, from its start.
std::vector<unsigned char> readWholeFile(int descriptor, const char* caller)
{
    struct stat status {};
    // The size only sizes the reserve. The seek to 0 makes the whole file be read, wherever the
    // descriptor stood before.
    if (fstat(descriptor, &status) != 0 || lseek(descriptor, 0, SEEK_SET) != 0)
        throw std::runtime_error(std::string(caller) + " cannot read the file: " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(status.st_size));
    unsigned char block[65536];
    // Reads 64 KiB at a time until read returns 0; EINTR retries the same read.
    for (;;) {
        ssize_t got = ::read(descriptor, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(std::string(caller) + " cannot read the file: " + std::strerror(errno));
        if (got == 0)
            break;
        // The cap keeps the cast to unsigned in writeFile and verifyFile exact.
        if (bytes.size() + static_cast<size_t>(got) > UINT32_MAX)
            throw std::runtime_error(std::string(caller) + " the file is larger than any flash");
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

}  // namespace

MtdDevice::MtdDevice(std::shared_ptr<MtdBackend> backend, const MtdTable::Entry& entry)
    : _backend(std::move(backend)), _entry(entry)
{
}

MtdDevice::~MtdDevice() = default;

void MtdDevice::fail(const char* caller, const std::string& what) const
{
    // Produces for example: MtdDevice::writeMemory mtd2 "settings" holds 8192 bytes; 8193 do not
    // fit.
    std::string text = std::string(caller) + " " + _entry.name + " \"" + _entry.label + "\" " + what;
    SystemLoggerSingleton::Instance().error("%s\n", text.c_str());
    throw std::runtime_error(text);
}

std::unique_ptr<MtdChannel> MtdDevice::openChannel(int flags, const char* caller) const
{
    // Checked first, so the old mtdN path, which a new partition may since have taken, is never
    // opened.
    if (_deleted)
        fail(caller, "has no partition: it was deleted");
    std::unique_ptr<MtdChannel> channel = _backend->open(getDevicePath(), flags);
    if (!channel)
        fail(caller, std::string("cannot be opened: ") + std::strerror(errno));
    return channel;
}

bool MtdDevice::open()
{
    try {
        _reader = openChannel(O_RDONLY, "MtdDevice::open");
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

void MtdDevice::close() { _reader.reset(); }

int MtdDevice::read(void* buffer, int length)
{
    // length 0 returns 0 without reading.
    if (!_reader || length < 0)
        return -1;
    int total = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (total < length) {
        ssize_t got = _reader->read(bytes + total, static_cast<size_t>(length - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return total > 0 ? total : -1;
        if (got == 0)
            break;
        total += static_cast<int>(got);
    }
    return total;
}

void MtdDevice::eraseCovering(MtdChannel& channel, uint32_t length, const char* caller) const
{
    // Rounds up to whole erase blocks: 0x1800 bytes with erase size 0x1000 give (0x1800 + 0xFFF) /
    // 0x1000 = 2 blocks, so 0x2000 bytes. A zero length or zero erase size gives 0, and nothing is
    // erased.
    uint32_t blocks = _entry.eraseSize ? (length + _entry.eraseSize - 1) / _entry.eraseSize : 0;
    uint32_t eraseLength = blocks * _entry.eraseSize;
    if (eraseLength == 0)
        return;
    if (channel.erase(0, eraseLength) != 0)
        fail(caller, "erase of " + hex(eraseLength) + " bytes failed: " + std::strerror(errno));
}

void MtdDevice::writeAll(MtdChannel& channel, const unsigned char* bytes, uint32_t length, const char* caller) const
{
    // Writes always start at offset 0, the same start as eraseCovering.
    if (channel.seek(0) != 0)
        fail(caller, std::string("cannot seek to its start: ") + std::strerror(errno));
    uint32_t done = 0;
    while (done < length) {
        ssize_t wrote = channel.write(bytes + done, length - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes fails like -1; otherwise the loop would never end.
        if (wrote <= 0)
            fail(caller, "write failed after " + std::to_string(done) + " of " + std::to_string(length) +
                             " bytes: " + (wrote < 0 ? std::strerror(errno) : "nothing written"));
        done += static_cast<uint32_t>(wrote);
    }
}

void MtdDevice::compareAll(MtdChannel& channel, const unsigned char* bytes, uint32_t length, const char* caller) const
{
    if (channel.seek(0) != 0)
        fail(caller, std::string("cannot seek to its start: ") + std::strerror(errno));
    std::vector<unsigned char> block(65536);
    uint32_t done = 0;
    while (done < length) {
        // Bounded by what is left, so reading never passes the compared length.
        size_t want = std::min<size_t>(block.size(), length - done);
        ssize_t got = channel.read(block.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail(caller, "read back failed after " + std::to_string(done) + " of " + std::to_string(length) +
                             " bytes: " + (got < 0 ? std::strerror(errno) : "the device ended"));
        // Stops at the first differing byte and names its offset relative to the device start.
        for (ssize_t i = 0; i < got; ++i)
            if (block[static_cast<size_t>(i)] != bytes[done + static_cast<uint32_t>(i)])
                fail(caller, "differs from what was written at offset " + hex(done + static_cast<uint32_t>(i)));
        done += static_cast<uint32_t>(got);
    }
}

int MtdDevice::writeMemory(const void* bytes, unsigned length)
{
    const char* caller = "MtdDevice::writeMemory";
    // Checked before any channel is opened, so nothing is erased for data that cannot fit.
    if (length > _entry.size)
        fail(caller, "holds " + std::to_string(_entry.size) + " bytes; " + std::to_string(length) +
                         " do not fit");
    std::unique_ptr<MtdChannel> channel = openChannel(O_RDWR, caller);
    eraseCovering(*channel, length, caller);
    writeAll(*channel, static_cast<const unsigned char*>(bytes), length, caller);
    // Always the full length, because any shortfall has already thrown.
    return static_cast<int>(length);
}

int MtdDevice::verifyMemory(const void* bytes, unsigned length)
{
    const char* caller = "MtdDevice::verifyMemory";
    if (length > _entry.size)
        fail(caller, "holds " + std::to_string(_entry.size) + " bytes; " + std::to_string(length) +
                         " cannot be compared");
    std::unique_ptr<MtdChannel> channel = openChannel(O_RDONLY, caller);
    compareAll(*channel, static_cast<const unsigned char*>(bytes), length, caller);
    return static_cast<int>(length);
}

int MtdDevice::writeFile(int descriptor)
{
    std::vector<unsigned char> bytes = readWholeFile(descriptor, "MtdDevice::writeFile");
    // An empty file gives length 0: nothing is erased or written, and the answer is 0.
    return writeMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
}

int MtdDevice::verifyFile(int descriptor)
{
    std::vector<unsigned char> bytes = readWholeFile(descriptor, "MtdDevice::verifyFile");
    return verifyMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
}

void MtdDevice::eraseAllSectors()
{
    const char* caller = "MtdDevice::eraseAllSectors";
    std::unique_ptr<MtdChannel> channel = openChannel(O_RDWR, caller);
    // One MEMERASE over the whole recorded size; after addPartition that is the new size.
    if (channel->erase(0, _entry.size) != 0)
        fail(caller, std::string("erase failed: ") + std::strerror(errno));
}

void MtdDevice::deletePartition()
{
    // A second call does nothing, so the stored number is never deleted twice.
    if (_deleted)
        return;
    // Drops the reading channel so no descriptor stays open on the partition the kernel removes.
    close();
    if (_backend->deletePartition(_entry.number) != 0)
        fail("MtdDevice::deletePartition", std::string("the kernel refused: ") + std::strerror(errno));
    _deleted = true;
}

void MtdDevice::addPartition(unsigned offset, unsigned size)
{
    // Passes the same label so the new partition appears in the table under it; the kernel backend
    // looks the number up by that label.
    int number = _backend->addPartition(_entry.label, offset, size);
    if (number < 0)
        fail("MtdDevice::addPartition", "at " + hex(offset) + " size " + hex(size) +
                                            " refused by the kernel: " + std::strerror(errno));
    // The erase size is kept from the old entry. Clearing _deleted lets openChannel use the new
    // mtdN path.
    _entry.number = number;
    _entry.name = "mtd" + std::to_string(number);
    _entry.size = size;
    _deleted = false;
}
