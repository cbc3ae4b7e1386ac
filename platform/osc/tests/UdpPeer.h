#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

// A plain UDP socket on 127.0.0.1, the far end of a server under test.
class UdpPeer {
public:
    UdpPeer()
    {
        _descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (_descriptor < 0)
            throw std::runtime_error("UdpPeer: no socket");
        sockaddr_in local = loopback(0);
        if (bind(_descriptor, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            throw std::runtime_error("UdpPeer: cannot bind");
        socklen_t length = sizeof(local);
        // For the port-0 bind, getsockname reports the port the system picked; its return value is
        // not checked.
        getsockname(_descriptor, reinterpret_cast<sockaddr*>(&local), &length);
        _port = ntohs(local.sin_port);
    }
    ~UdpPeer() { close(_descriptor); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    int port() const { return _port; }

    void sendTo(int port, const void* data, size_t length) const
    {
        sockaddr_in to = loopback(port);
        if (sendto(_descriptor, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != ssize_t(length))
            throw std::runtime_error("UdpPeer: send failed");
    }
    void sendTo(int port, const std::vector<char>& data) const { sendTo(port, data.data(), data.size()); }

    // The next datagram and its source port; empty with port 0 when none comes in time.
    std::vector<char> receive(double seconds, int* sourcePort = nullptr) const
    {
        if (sourcePort)
            *sourcePort = 0;
        if (!readable(_descriptor, seconds))
            return {};
        // 65536 bytes is more than any UDP payload, so recvfrom never truncates; the vector is
        // then cut to the bytes received, or to empty when recvfrom fails.
        std::vector<char> data(65536);
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t got = recvfrom(_descriptor, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        data.resize(got < 0 ? 0 : size_t(got));
        if (sourcePort)
            *sourcePort = ntohs(from.sin_port);
        return data;
    }

    static bool readable(int descriptor, double seconds)
    {
        pollfd entry{descriptor, POLLIN, 0};
        // poll takes milliseconds, so 5.0 seconds becomes 5000; only a result of 1 counts as
        // readable, while a timeout (0) or an error (-1) both give false.
        return poll(&entry, 1, int(seconds * 1000)) == 1;
    }

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port and address go into network byte order; port 0 lets bind pick any free port.
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    int _descriptor = -1;
    int _port = 0;
};
