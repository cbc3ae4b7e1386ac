#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

// A plain UDP socket on 127.0.0.1: the client of a server under test.
class UdpTestPeer {
public:
    // port 0 lets the system choose.
    explicit UdpTestPeer(int port = 0)
    {
        _descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (_descriptor < 0)
            throw std::runtime_error("UdpTestPeer: no socket");
        sockaddr_in local = address("127.0.0.1", port);
        if (bind(_descriptor, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            throw std::runtime_error("UdpTestPeer: cannot bind port " + std::to_string(port));
        socklen_t length = sizeof(local);
        // For port 0, getsockname reports the port the system chose; its return value is not
        // checked.
        getsockname(_descriptor, reinterpret_cast<sockaddr*>(&local), &length);
        _port = ntohs(local.sin_port);
    }
    ~UdpTestPeer() { close(_descriptor); }
    UdpTestPeer(const UdpTestPeer&) = delete;
    UdpTestPeer& operator=(const UdpTestPeer&) = delete;

    int port() const { return _port; }
    int descriptor() const { return _descriptor; }

    void sendTo(const std::string& host, int port, const std::vector<char>& data) const
    {
        sockaddr_in to = address(host, port);
        if (sendto(_descriptor, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) !=
            static_cast<ssize_t>(data.size()))
            throw std::runtime_error("UdpTestPeer: send failed");
    }
    void sendTo(int port, const std::vector<char>& data) const { sendTo("127.0.0.1", port, data); }
    void sendTo(int port, const void* data, size_t length) const
    {
        const char* bytes = static_cast<const char*>(data);
        // The raw bytes are copied into a vector so that one overload does the sending; sends
        // through this overload always go to 127.0.0.1.
        sendTo(port, std::vector<char>(bytes, bytes + length));
    }

    // The next datagram; empty when none comes within the bound.
    std::vector<char> receive(double seconds, int* sourcePort = nullptr) const
    {
        if (sourcePort)
            *sourcePort = 0;
        if (!readable(_descriptor, seconds))
            return {};
        // 65536 bytes exceeds any UDP payload, so recvfrom never truncates; the vector is then cut
        // to the bytes received, or to empty on error.
        std::vector<char> data(65536);
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t got = recvfrom(_descriptor, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        data.resize(got < 0 ? 0 : static_cast<size_t>(got));
        if (sourcePort)
            *sourcePort = ntohs(from.sin_port);
        return data;
    }

    static bool readable(int descriptor, double seconds)
    {
        pollfd entry{descriptor, POLLIN, 0};
        // The timeout is converted to whole milliseconds, with the fraction dropped, so 0.0015
        // seconds waits 1 ms; only a result of 1 means readable.
        return poll(&entry, 1, static_cast<int>(seconds * 1000)) == 1;
    }

    static sockaddr_in address(const std::string& host, int port)
    {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(static_cast<uint16_t>(port));
        // inet_pton accepts only dotted IPv4 text, so a host name such as "localhost" throws
        // invalid_argument.
        if (inet_pton(AF_INET, host.c_str(), &result.sin_addr) != 1)
            throw std::invalid_argument("UdpTestPeer: not a dotted address: " + host);
        return result;
    }

private:
    int _descriptor = -1;
    int _port = 0;
};
