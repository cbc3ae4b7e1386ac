// Update archives of any bytes, read as the updater reads them: every member that is held must
// have a safe name and its bytes; nothing is ever written to the file system.
#include "libpattern/RegularExpression.h"
#include "tar/TarArchive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {
bool isSafe(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        if (name.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The archive is read from a path, as the updater reads it: an anonymous file in memory.
    static const int descriptor = memfd_create("tar-archive-fuzzer", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 || pwrite(descriptor, data, size, 0) != ssize_t(size))
        return 0;
    try {
        TarArchive archive(path, 1 << 20);
        for (const std::string& name : archive.getFileNames()) {
            if (!isSafe(name) || !archive.getFileDescriptor(name))
                __builtin_trap();
        }
        RegularExpression waybill("^(.*-CHECKSUM)$");
        archive.getFileName(waybill);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
