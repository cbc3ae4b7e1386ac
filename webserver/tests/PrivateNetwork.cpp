/*
 * Moves the test process into its own network namespace, adding a user namespace when not root,
 * then brings loopback up with multicast and a route for the multicast range.
 */
#include "webserver/tests/PrivateNetwork.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

bool PrivateNetwork::_available = false;

namespace {

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    // Closing flushes the stream, so a write the kernel refuses shows in fail().
    file.close();
    return !file.fail();
}

sockaddr_in ipv4(const char* text)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

}  // namespace

bool PrivateNetwork::enter()
{
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            return false;
    } else {
        // Without root, the user namespace is made first and its maps make the caller root inside
        // it; setgroups must read "deny" before gid_map can be written.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1"))
            return false;
    }
    _available = setUpLoopback();
    return _available;
}

bool PrivateNetwork::setUpLoopback()
{
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return false;
    ifreq interface{};
    std::strncpy(interface.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting UP and MULTICAST keeps the others; each
    // later ioctl runs only if every earlier one worked.
    bool up = ioctl(control, SIOCGIFFLAGS, &interface) == 0;
    interface.ifr_flags |= IFF_UP | IFF_MULTICAST;
    up = up && ioctl(control, SIOCSIFFLAGS, &interface) == 0;

    rtentry route{};
    const sockaddr_in destination = ipv4("224.0.0.0");
    const sockaddr_in mask = ipv4("240.0.0.0");
    std::memcpy(&route.rt_dst, &destination, sizeof destination);
    std::memcpy(&route.rt_genmask, &mask, sizeof mask);
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    up = up && ioctl(control, SIOCADDRT, &route) == 0;
    close(control);
    return up;
}
