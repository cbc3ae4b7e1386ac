/*
 * Writes an image file onto an MTD partition and records its length in that partition's FIS
 * directory entry. It reads the MTD table, finds the device labelled "FIS directory", reads the
 * whole image, and maps the target path to its table name and label. It then scans the directory
 * for the target's entry and the directory's own entry, and checks that the image fits. The
 * target's entry gets the data length and a zero checksum, then the target is erased and written,
 * and only then is the directory erased and rewritten. Every device access goes through the
 * MtdBackend's channels.
 */
#include "tools/fisdir/FisDirectoryTool.h"

#include "framework/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>

namespace {

// Only the first 16384 bytes of the table are read.
constexpr size_t _tableLimit = 16384;
// Each directory entry is 256 bytes: a 16-byte name at offset 0, the partition size word at 24,
// the data length word at 32 and the file checksum word at 252.
constexpr size_t _entrySize = 256;
constexpr size_t _nameSize = 16;
constexpr size_t _sizeOffset = 24;
constexpr size_t _dataLengthOffset = 32;
constexpr size_t _fileChecksumOffset = 252;
const char* const _directoryLabel = "FIS directory";

// The word is copied in host byte order, with no alignment needed.
uint32_t word(const unsigned char* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void putWord(unsigned char* bytes, uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

// An entry's name: up to its NUL, at most the 16 bytes of the field.
std::string entryName(const unsigned char* entry)
{
    return std::string(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), _nameSize));
}

// Flushing makes each progress line appear before a long erase or write starts.
void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int couldNotOpen(const std::string& path)
{
    say("Couldn't open");
    say(path.c_str());
    return FisDirectoryTool::_failed;
}


}  // namespace

int FisDirectoryTool::failWith(const char* message)
{
    say(message);
    return _failed;
}

int FisDirectoryTool::failWithError(const char* what)
{
    // strerror reads errno here, so nothing may run between the failing call and this one.
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return _failed;
}

// A table line such as `mtd3: 00400000 00020000 "FIS directory"` gives name "mtd3", size 0x400000
// (the first hex field after the colon) and the label between the first pair of quotes; a line
// without a colon and a closing quote is refused.
bool FisDirectoryTool::parseLine(const std::string& line, TableEntry& entry)
{
    std::string::size_type colon = line.find(':');
    std::string::size_type open = line.find('"');
    std::string::size_type close = open == std::string::npos ? open : line.find('"', open + 1);
    if (colon == std::string::npos || close == std::string::npos)
        return false;
    unsigned size = 0;
    if (std::sscanf(line.c_str() + colon + 1, "%x", &size) != 1)
        return false;
    entry.name = line.substr(0, colon);
    entry.size = size;
    entry.label = line.substr(open + 1, close - open - 1);
    return true;
}

bool FisDirectoryTool::findByName(const std::string& table, const std::string& name, TableEntry& entry)
{
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return parseLine(line, entry);
    return false;
}

bool FisDirectoryTool::findByLabel(const std::string& table, const std::string& label, TableEntry& entry)
{
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (parseLine(line, entry) && entry.label == label)
            return true;
    return false;
}

std::string FisDirectoryTool::deviceName(const std::string& path)
{
    // Takes the last "mtd" followed by at least one digit: "/dev/mtd3" gives "mtd3", while
    // "/dev/mtdblock3" gives an empty name.
    std::string::size_type at = path.rfind("mtd");
    if (at == std::string::npos)
        return std::string();
    std::string::size_type end = at + 3;
    while (end < path.size() && path[end] >= '0' && path[end] <= '9')
        ++end;
    return end == at + 3 ? std::string() : path.substr(at, end - at);
}

bool FisDirectoryTool::writeAll(MtdChannel& channel, const unsigned char* bytes, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t wrote = channel.write(bytes + done, length - done);
        // An interrupted write is retried; a write of zero bytes is reported as ENOSPC so the
        // message has a meaningful error.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            failWithError("write");
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

int FisDirectoryTool::run(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fisdir <image file> <mtd device, such as /dev/mtd3>\n");
        return 1;
    }
    const std::string imagePath = argv[1];
    const std::string targetPath = argv[2];
    try {
        _backend = MtdBackend::create();

        // 1. The MTD table and the directory device.
        std::string tablePath = _backend->tablePath("/proc/mtd");
        FileDescriptor tableFile(::open(tablePath.c_str(), O_RDONLY | O_CLOEXEC));
        if (tableFile.get() < 0)
            return couldNotOpen(tablePath);
        std::string table(_tableLimit, '\0');
        ssize_t tableLength = ::read(tableFile.get(), &table[0], table.size());
        // A failed or empty read leaves an empty table, so the label search below fails; only the
        // bytes of this single read are used.
        table.resize(tableLength > 0 ? static_cast<size_t>(tableLength) : 0);
        TableEntry directoryDevice;
        if (!findByLabel(table, _directoryLabel, directoryDevice))
            return failWith("failed to find fis dir");
        std::unique_ptr<MtdChannel> directory = _backend->open("/dev/" + directoryDevice.name, O_RDWR);
        if (!directory)
            return couldNotOpen("/dev/" + directoryDevice.name);

        // 2. The image and the target.
        FileDescriptor image(::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC));
        if (image.get() < 0)
            return couldNotOpen(imagePath);
        std::unique_ptr<MtdChannel> target = _backend->open(targetPath, O_WRONLY);
        if (!target)
            return couldNotOpen(targetPath);
        struct stat imageStatus {};
        if (fstat(image.get(), &imageStatus) != 0)
            return couldNotOpen(imagePath);
        std::vector<unsigned char> imageBytes;
        // bad_alloc is caught here to report out of memory, rather than leaving it to the general
        // handler at the end.
        try {
            imageBytes.resize(static_cast<size_t>(imageStatus.st_size));
        } catch (const std::bad_alloc&) {
            return failWith("out of memory");
        }
        // Short reads are looped over; an early end of file reports how many bytes arrived.
        for (size_t done = 0; done < imageBytes.size();) {
            ssize_t got = ::read(image.get(), imageBytes.data() + done, imageBytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                std::printf("image %s ended after %zu of %zu bytes\n", imagePath.c_str(), done, imageBytes.size());
                return _failed;
            }
            done += static_cast<size_t>(got);
        }

        // 3. The target's label.
        std::string targetName = deviceName(targetPath);
        TableEntry targetDevice;
        if (targetName.empty() || !findByName(table, targetName, targetDevice)) {
            std::printf("%s names no device of the MTD table\n", targetPath.c_str());
            return _failed;
        }

        // 4. The target's entry and the directory's own, within the directory device.
        long targetSlot = -1;
        uint32_t directoryLength = 0;
        bool directorySeen = false;
        unsigned char entry[_entrySize];
        // The loop runs until both entries are found; the first matching slot wins for each. A
        // slot past the device size from the table ends it as a seek failure.
        for (size_t slot = 0; targetSlot < 0 || !directorySeen; ++slot) {
            off_t at = static_cast<off_t>(slot * _entrySize);
            if (at + static_cast<off_t>(_entrySize) > static_cast<off_t>(directoryDevice.size) ||
                directory->seek(at) != at)
                return failWith("lseek failed!");
            if (directory->read(entry, _entrySize) != static_cast<ssize_t>(_entrySize))
                return failWith("error reading Fis directory");
            std::string name = entryName(entry);
            if (targetSlot < 0 && name == targetDevice.label)
                targetSlot = static_cast<long>(slot);
            if (!directorySeen && name == _directoryLabel) {
                directorySeen = true;
                // The directory's own size word sets how many bytes are read and later erased and
                // rewritten.
                directoryLength = word(entry + _sizeOffset);
            }
        }

        // 5. The directory.
        size_t targetOffset = static_cast<size_t>(targetSlot) * _entrySize;
        // The target's entry must lie within the directory; with a length of 0x1000, which holds
        // 16 entries, slot 16 is refused.
        if (targetOffset + _entrySize > directoryLength)
            return failWith("error reading Fis directory");
        std::vector<unsigned char> entries;
        try {
            entries.resize(directoryLength);
        } catch (const std::bad_alloc&) {
            return failWith("out of memory!");
        }
        if (directory->seek(0) != 0)
            return failWith("lseek failed!");
        for (size_t done = 0; done < entries.size();) {
            ssize_t got = directory->read(entries.data() + done, entries.size() - done);
            // Unlike the image read, an interrupted directory read is not retried.
            if (got <= 0)
                return failWith("error reading Fis directory");
            done += static_cast<size_t>(got);
        }

        // 6. The new entry; the image must fit the partition before anything is erased.
        unsigned char* targetEntry = entries.data() + targetOffset;
        uint32_t partitionSize = word(targetEntry + _sizeOffset);
        // The image must fit both the size in the target's entry and the size in the MTD table;
        // the message gives the smaller of the two.
        if (imageBytes.size() > partitionSize || imageBytes.size() > targetDevice.size) {
            std::printf("image %s of %zu bytes does not fit %s \"%s\" of %u bytes\n", imagePath.c_str(),
                        imageBytes.size(), targetName.c_str(), targetDevice.label.c_str(),
                        std::min(partitionSize, targetDevice.size));
            return _failed;
        }
        putWord(targetEntry + _dataLengthOffset, static_cast<uint32_t>(imageBytes.size()));
        putWord(targetEntry + _fileChecksumOffset, 0);

        // 7. The image.
        say("erasing");
        // The whole partition, by its entry's size, is erased, not just the image's length.
        if (target->erase(0, partitionSize) != 0)
            return failWithError("erase");
        say("writing");
        if (target->seek(0) != 0)
            return failWith("lseek failed!");
        if (!writeAll(*target, imageBytes.data(), imageBytes.size()))
            return _failed;

        // 8. The directory.
        if (directory->erase(0, directoryLength) != 0)
            return failWithError("erase");
        if (directory->seek(0) != 0)
            return failWith("lseek failed!");
        if (!writeAll(*directory, entries.data(), entries.size()))
            return _failed;
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fisdir: %s\n", error.what());
        return _failed;
    }
}
