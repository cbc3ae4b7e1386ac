/*
 * Maps device paths of the form ".../mtdN" onto devices of the simulated flash under a unit root.
 * open checks the path, the flash and device N, then hands out a channel that keeps its own
 * position and passes reads, writes and erases to the flash. Each channel holds its own copy of
 * the backend's SimulatedFlash; the copies share one flash because its state lives in files under
 * the root. Adding and deleting partitions go straight to the flash.
 */
#include "sim/SimulatedFlashBackend.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

namespace {

class SimulatedMtdChannel : public MtdChannel {
public:
    // Any access mode other than O_RDONLY, so both O_WRONLY and O_RDWR, allows writes and erases.
    SimulatedMtdChannel(const SimulatedFlash& flash, int number, int flags)
        : _flash(flash), _number(number), _writable((flags & O_ACCMODE) != O_RDONLY)
    {
    }

    off_t seek(off_t offset) override
    {
        // A device deleted after open makes deviceSize fail, and its errno (ENODEV) is passed on.
        long long size = _flash.deviceSize(_number);
        if (size < 0)
            return -1;
        // Seeking to exactly the size is allowed, as to the end of a file.
        if (offset < 0 || offset > size) {
            errno = EINVAL;
            return -1;
        }
        return _position = offset;
    }
    ssize_t read(void* buffer, size_t length) override
    {
        // The position moves only by the bytes actually read; it stays put on -1 or 0.
        ssize_t got = _flash.read(_number, static_cast<uint64_t>(_position), buffer, length);
        if (got > 0)
            _position += got;
        return got;
    }
    ssize_t write(const void* buffer, size_t length) override
    {
        if (!_writable) {
            errno = EBADF;
            return -1;
        }
        ssize_t wrote = _flash.write(_number, static_cast<uint64_t>(_position), buffer, length);
        if (wrote > 0)
            _position += wrote;
        return wrote;
    }
    int erase(uint32_t start, uint32_t length) override
    {
        if (!_writable) {
            errno = EBADF;
            return -1;
        }
        // An erase neither uses nor moves the position; start and length are relative to the
        // device.
        return _flash.erase(_number, start, length);
    }

private:
    SimulatedFlash _flash;
    int _number;
    bool _writable;
    off_t _position = 0;
};

// The N of a device path ".../mtdN"; -1 for any other path.
int deviceNumber(const std::string& devicePath)
{
    std::string::size_type slash = devicePath.rfind('/');
    std::string name = devicePath.substr(slash == std::string::npos ? 0 : slash + 1);
    // Only "mtd" followed by one to five digits is accepted. For example "/dev/mtd12" gives
    // "mtd12" and then 12, while "mtd" or "mtdblock0" give -1. Five digits at most keeps atoi
    // within int.
    if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "mtd") != 0)
        return -1;
    for (std::string::size_type i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return -1;
    return std::atoi(name.c_str() + 3);
}

}  // namespace

SimulatedFlashBackend::SimulatedFlashBackend(const std::string& root) : _root(root), _flash(root) {}

std::unique_ptr<MtdChannel> SimulatedFlashBackend::open(const std::string& devicePath, int flags)
{
    int number = deviceNumber(devicePath);
    // Every refusal in open is reported as ENOENT, like a missing device node.
    if (number < 0 || !_flash.exists()) {
        errno = ENOENT;
        return nullptr;
    }
    try {
        if (_flash.deviceSize(number) < 0) {
            errno = ENOENT;
            return nullptr;
        }
    } catch (const std::exception&) {
        errno = ENOENT;
        return nullptr;
    }
    return std::make_unique<SimulatedMtdChannel>(_flash, number, flags);
}

int SimulatedFlashBackend::addPartition(const std::string& label, uint32_t offset, uint32_t size)
{
    return _flash.addPartition(label, offset, size);
}

int SimulatedFlashBackend::deletePartition(int number) { return _flash.deletePartition(number); }
