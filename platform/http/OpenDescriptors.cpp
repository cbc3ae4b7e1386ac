/*
 * Snapshots the process's open descriptors when constructed, by listing /proc/self/fd, and later
 * lists them again to find the ones opened since. closeNewListeners closes only newcomers that are
 * listening TCP sockets on a requested port. Descriptors that were present at construction are
 * never touched.
 */
#include "http/OpenDescriptors.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// -1 when fd is not a listening TCP socket.
int listeningPort(int fd)
{
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    // SO_ACCEPTCONN is nonzero only for a socket in the listening state; a failing call, as on a
    // descriptor that is not a socket, also gives -1.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

}  // namespace

OpenDescriptors::OpenDescriptors() : _descriptors(list()) {}

void OpenDescriptors::closeNewListeners(const std::vector<int>& ports) const
{
    // A 0 in the list matches any listening port, since a port of 0 lets the kernel choose the
    // port.
    const bool anyPort = std::find(ports.begin(), ports.end(), 0) != ports.end();
    for (const int fd : list()) {
        // Present at construction, so it stays open whatever it is.
        if (_descriptors.count(fd) != 0)
            continue;
        const int port = listeningPort(fd);
        if (port >= 0 && (anyPort || std::find(ports.begin(), ports.end(), port) != ports.end()))
            close(fd);
    }
}

std::set<int> OpenDescriptors::list()
{
    std::set<int> descriptors;
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr)
        return descriptors;
    // opendir holds a descriptor of its own, and that descriptor shows up in the listing; it is
    // skipped so it is never reported.
    const int own = dirfd(directory);
    while (const dirent* entry = readdir(directory)) {
        const int fd = std::atoi(entry->d_name);
        // Skips "." and "..", for which atoi gives 0 and would otherwise report descriptor 0.
        if (entry->d_name[0] != '.' && fd != own)
            descriptors.insert(fd);
    }
    closedir(directory);
    return descriptors;
}
