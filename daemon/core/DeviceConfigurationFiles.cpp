/*
 * Recovers from an unusable device configuration file on disk. keepAside moves the refused file to
 * the first free "name.rejected-N", N from 1 to 100. It hard-links and then unlinks, and falls
 * back to renaming to a name found free when links fail. copy reads the whole source, which must
 * be a regular file, into memory and writes it to a mkstemp file beside the target. It fsyncs and
 * renames that file, so the target is either the old file or the complete copy.
 */
#include "daemon/core/DeviceConfigurationFiles.h"

#include "framework/DescriptorIo.h"
#include "framework/FileDescriptor.h"
#include "framework/SystemLoggerSingleton.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Rejected files are kept; past this many the oldest ones are all there is to learn from.
constexpr int maximumKept = 100;

// O_NONBLOCK keeps the open of a FIFO or device from blocking; fstat then refuses anything that is
// not a regular file. A read of 0 ends with success, and EINTR is retried. On failure, content may
// already hold part of the file.
bool readRegularFile(const std::string& path, std::vector<char>& content)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isOpen())
        return false;
    const int descriptor = file.get();
    struct stat status;
    bool ok = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[4096];
    while (ok) {
        ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        content.insert(content.end(), buffer, buffer + got);
    }
    return ok;
}
}  // namespace

DeviceConfigurationFiles::DeviceConfigurationFiles(const std::string& directory) : _directory(directory) {}

// An empty directory leaves the name as given. A trailing slash is not doubled: "conf" or "conf/"
// with "a.xml" both give "conf/a.xml".
std::string DeviceConfigurationFiles::path(const std::string& name) const
{
    if (_directory.empty())
        return name;
    return _directory.back() == '/' ? _directory + name : _directory + "/" + name;
}

std::string DeviceConfigurationFiles::keepAside(const std::string& name) const
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    const std::string original = path(name);
    struct stat status;
    // No such file: empty is returned with no log line.
    if (lstat(original.c_str(), &status) != 0)
        return std::string();
    // Numbers are tried in order and the first free one is taken: with -1 and -2 present, the file
    // becomes "name.rejected-3".
    for (int number = 1; number <= maximumKept; ++number) {
        const std::string kept = name + ".rejected-" + std::to_string(number);
        // link() never replaces an existing file, unlike rename().
        if (link(original.c_str(), path(kept).c_str()) == 0) {
            unlink(original.c_str());
            return kept;
        }
        if (errno == EEXIST)
            continue;
        // No hard links here: rename to a name checked to be free (only this daemon writes it).
        if (lstat(path(kept).c_str(), &status) == 0)
            continue;
        if (rename(original.c_str(), path(kept).c_str()) == 0)
            return kept;
        // A rename failure ends the search at once; the file stays where it was.
        log.error("DeviceConfigurationFiles::keepAside cannot rename %s: %s\n", original.c_str(), strerror(errno));
        return std::string();
    }
    log.error("DeviceConfigurationFiles::keepAside %d rejected copies of %s are kept already; %s stays\n", maximumKept,
              name.c_str(), original.c_str());
    return std::string();
}

bool DeviceConfigurationFiles::copy(const std::string& from, const std::string& to) const
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    std::vector<char> content;
    if (!readRegularFile(path(from), content)) {
        log.error("DeviceConfigurationFiles::copy cannot read %s\n", path(from).c_str());
        return false;
    }
    // Named like the saves of the file, so an interrupted copy is cleaned up at the next start.
    std::string temporary = path(to) + ".XXXXXX";
    // mkstemp fills in the XXXXXX inside temporary's buffer, so temporary then holds the real file
    // name.
    int descriptor = mkstemp(&temporary[0]);
    if (descriptor < 0) {
        log.error("DeviceConfigurationFiles::copy cannot create %s: %s\n", temporary.c_str(), strerror(errno));
        return false;
    }
    // mkstemp creates the file as 0600; the copy is made 0644.
    fchmod(descriptor, 0644);
    bool written = writeAll(descriptor, content.data(), content.size()) && fsync(descriptor) == 0;
    // close always runs, and a failed close also counts as a failed write.
    written = ::close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), path(to).c_str()) != 0) {
        log.error("DeviceConfigurationFiles::copy cannot write %s: %s\n", path(to).c_str(), strerror(errno));
        // The temporary file is removed on any failure, so the target is left unchanged.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
