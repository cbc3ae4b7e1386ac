/*
 * Provides the kernel's MTD backend. open wraps a descriptor from open(2) in a KernelMtdChannel
 * whose seek, read, write and erase map one-to-one onto lseek, read, write and the MEMERASE ioctl,
 * and the channel closes that descriptor when destroyed. Partition changes go through
 * partitionRequest, which opens the largest device listed in "/proc/mtd" and sends it one BLKPG
 * request. addPartition then rereads the table to learn which number the new partition got.
 */
#include "mtd/KernelMtdBackend.h"

#include "mtd/MtdTable.h"

#include <fcntl.h>
#include <linux/blkpg.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Owns its descriptor: copying is deleted so the descriptor is closed exactly once.
class KernelMtdChannel : public MtdChannel {
public:
    explicit KernelMtdChannel(int descriptor) : _descriptor(descriptor) {}
    ~KernelMtdChannel() override { ::close(_descriptor); }
    KernelMtdChannel(const KernelMtdChannel&) = delete;
    KernelMtdChannel& operator=(const KernelMtdChannel&) = delete;

    off_t seek(off_t offset) override { return ::lseek(_descriptor, offset, SEEK_SET); }
    ssize_t read(void* buffer, size_t length) override { return ::read(_descriptor, buffer, length); }
    ssize_t write(const void* buffer, size_t length) override { return ::write(_descriptor, buffer, length); }
    int erase(uint32_t start, uint32_t length) override
    {
        erase_info_user region{start, length};
        return ::ioctl(_descriptor, MEMERASE, &region);
    }

private:
    int _descriptor;
};

// Opens the whole-flash device for each request and closes it before returning. errno is saved
// right after the ioctl and restored after close, so callers see the ioctl's failure cause rather
// than close's.
int partitionRequest(int operation, const std::string& label, long long offset, long long size, int number)
{
    std::string master = MtdTable::masterDevicePath("/proc/mtd");
    if (master.empty()) {
        errno = ENODEV;
        return -1;
    }
    int descriptor = ::open(master.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    blkpg_partition partition{};
    partition.start = offset;
    partition.length = size;
    partition.pno = number;
    // Copies one byte less than the field holds, so the zero-filled struct always keeps a
    // terminator; longer labels are cut.
    std::strncpy(partition.devname, label.c_str(), sizeof partition.devname - 1);
    blkpg_ioctl_arg request{};
    request.op = operation;
    request.datalen = sizeof partition;
    request.data = &partition;
    int result = ::ioctl(descriptor, BLKPG, &request);
    int error = errno;
    ::close(descriptor);
    errno = error;
    return result;
}

}  // namespace

std::unique_ptr<MtdChannel> KernelMtdBackend::open(const std::string& devicePath, int flags)
{
    int descriptor = ::open(devicePath.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    return std::make_unique<KernelMtdChannel>(descriptor);
}

int KernelMtdBackend::addPartition(const std::string& label, uint32_t offset, uint32_t size)
{
    if (partitionRequest(BLKPG_ADD_PARTITION, label, offset, size, 0) < 0)
        return -1;
    // The kernel does not say which number it gave: the table does.
    MtdTable table(MtdTable::read("/proc/mtd"));
    const MtdTable::Entry* entry = table.findLabel(label);
    if (!entry) {
        errno = ENOENT;
        return -1;
    }
    return entry->number;
}

// Passes only the number, with an empty label and zero offset and size; the result is the ioctl's:
// 0, or -1 with errno.
int KernelMtdBackend::deletePartition(int number) { return partitionRequest(BLKPG_DEL_PARTITION, "", 0, 0, number); }
