/*
 * Runs a single transfer loop for a plain write, pread and pwrite. It retries after EINTR, moves
 * the buffer and offset past each partial transfer, and turns a zero-byte transfer into failure
 * with an errno chosen by the caller.
 */
#include "framework/DescriptorIo.h"

#include <unistd.h>

#include <cerrno>

namespace {
// One loop for all three: transfer(bytes, length, offset) is one system call.
template <class Byte, class Transfer>
bool transferAll(Byte* bytes, std::size_t length, off_t offset, int endErrno, Transfer transfer)
{
    while (length > 0) {
        const ssize_t done = transfer(bytes, length, offset);
        // A signal interrupted the call before any byte moved, so it is retried.
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return false;
        // Zero bytes would loop forever, so it ends with endErrno: ENOSPC for writes and 0 for end
        // of file on a read.
        if (done == 0) {
            errno = endErrno;
            return false;
        }
        bytes += done;
        length -= std::size_t(done);
        // For writeAll the offset moves as well, but its lambda ignores it and write uses the
        // descriptor's own position.
        offset += done;
    }
    return true;
}
}  // namespace

bool writeAll(int descriptor, const void* data, std::size_t length)
{
    return transferAll(static_cast<const unsigned char*>(data), length, 0, ENOSPC,
                       [descriptor](const unsigned char* bytes, std::size_t count, off_t) {
                           return ::write(descriptor, bytes, count);
                       });
}

bool preadAll(int descriptor, void* buffer, std::size_t length, off_t offset)
{
    return transferAll(static_cast<unsigned char*>(buffer), length, offset, 0,
                       [descriptor](unsigned char* bytes, std::size_t count, off_t at) {
                           return ::pread(descriptor, bytes, count, at);
                       });
}

bool pwriteAll(int descriptor, const void* data, std::size_t length, off_t offset)
{
    return transferAll(static_cast<const unsigned char*>(data), length, offset, ENOSPC,
                       [descriptor](const unsigned char* bytes, std::size_t count, off_t at) {
                           return ::pwrite(descriptor, bytes, count, at);
                       });
}
