#include "http/ListeningPorts.h"
#include "http/OpenDescriptors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Produces "a.b.c.d:port" text for comparison with the expected strings.
std::string text(const sockaddr_in& address)
{
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

TEST(ListeningPorts, ReadsEachEntry)
{
    const struct {
        const char* value;
        std::vector<int> ports;
        std::vector<int> bound;
        const char* withBound;
        std::vector<std::string> connect;
    } cases[] = {
        {"8080", {8080}, {8080}, "8080", {"127.0.0.1:8080"}},
        {"127.0.0.1:0", {0}, {41000}, "127.0.0.1:41000", {"127.0.0.1:41000"}},
        {"0.0.0.0:0,192.168.1.5:8443s", {0, 8443}, {41000, 8443}, "0.0.0.0:41000,192.168.1.5:8443s",
         {"127.0.0.1:41000", "192.168.1.5:8443"}},
        {"[::1]:0,80r", {0, 80}, {41000, 80}, "[::1]:41000,80r", {"127.0.0.1:80"}},
        {"0", {0}, {}, "0", {}},
        {"", {-1}, {}, "", {}},
        {"http", {-1}, {}, "http", {}},
    };
    for (const auto& c : cases) {
        const ListeningPorts listening(c.value);
        EXPECT_EQ(c.ports, listening.ports()) << c.value;
        EXPECT_EQ(c.withBound, listening.withBoundPorts(c.bound)) << c.value;
        std::vector<std::string> connect;
        for (const auto& address : listening.connectAddresses(c.bound))
            connect.push_back(text(address));
        EXPECT_EQ(c.connect, connect) << c.value;
    }
}

// A TCP socket on a free port of 127.0.0.1; its port.
int tcpSocket(int& fd, bool listening)
{
    // Port 0 in the bind lets the kernel pick a free port, which getsockname then reads back.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    if (listening)
        listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST(OpenDescriptors, ClosesOnlyListenersOpenedSinceOnTheGivenPorts)
{
    int older = -1, abandoned = -1, otherPort = -1, notListening = -1;
    // Only older exists before the snapshot. The first call closes abandoned alone: older is too
    // old, otherPort's port is not listed, and notListening never called listen.
    const int olderPort = tcpSocket(older, true);
    const OpenDescriptors before;
    const int abandonedPort = tcpSocket(abandoned, true);
    tcpSocket(otherPort, true);
    const int quietPort = tcpSocket(notListening, false);

    before.closeNewListeners({olderPort, abandonedPort, quietPort});
    EXPECT_TRUE(isOpen(older));
    EXPECT_FALSE(isOpen(abandoned));
    EXPECT_TRUE(isOpen(otherPort));
    EXPECT_TRUE(isOpen(notListening));

    // Port 0 was asked for: any port it may have become.
    before.closeNewListeners({0});
    EXPECT_TRUE(isOpen(older));
    // otherPort is now the only listener opened after the snapshot, so port 0 closes it.
    EXPECT_FALSE(isOpen(otherPort));
    EXPECT_TRUE(isOpen(notListening));
    // Sockets the code under test left open are closed here.
    close(older);
    close(notListening);
}

}  // namespace
