#pragma once

#include "daemon/core/CpuEthernetInterface.h"
#include "daemon/core/VlanSocket.h"
#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "sim/SimulatedNetworkInterfaceBackend.h"
#include "switch/SwitchManager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The CPU interface of a test-mode unit whose tunnel socket is one end of a socket pair: frames
// written at the far end arrive on the tunnel, frames the socket sends reach the far end. No
// privileges needed.
namespace TunnelTestSupport {

// A routing description in a scratch directory, validated against the unit's schema.
class ScratchRouting {
public:
    explicit ScratchRouting(const std::string& text)
    {
        char pattern[] = "/tmp/zentar_tunnel.XXXXXX";
        _directory = mkdtemp(pattern);
        std::ofstream(_directory + "/routing.xml") << text;
        std::ifstream schema(std::string(ZENTAR_ETC_DIRECTORY) + "/routing.xsd");
        std::ofstream(_directory + "/routing.xsd") << schema.rdbuf();
        EXPECT_TRUE(_routing.validate(_directory)) << text;
    }
    ~ScratchRouting()
    {
        unlink((_directory + "/routing.xml").c_str());
        unlink((_directory + "/routing.xsd").c_str());
        rmdir(_directory.c_str());
    }
    Xml& get() { return _routing; }

private:
    std::string _directory;
    Xml _routing{"routing.xml", "routing.xsd"};
};

// One switch: port 0 Ethernet, 1 the snake, 2 an AES50 port, 3 the CPU; the VLANs given.
inline std::string routingWithVlans(const std::string& vlans)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<routing><switches>"
           "<switch id=\"2\" chip=\"88E6096\" ports=\"4\">"
           "<port number=\"0\" type=\"1\"/><port number=\"1\" type=\"3\"/>"
           "<port number=\"2\" type=\"2\"/><port number=\"3\" type=\"4\"/></switch>"
           "</switches><cpuPort switch=\"2\" port=\"3\"/><vlans>" +
           vlans + "</vlans></routing>\n";
}

inline ThreadedApplication& application()
{
    static char name[] = "zentar";
    static char* argv[] = {name, nullptr};
    static ThreadedApplication instance(1, argv, "zentar");
    return instance;
}

inline EthernetInterfaceConfiguration eth0()
{
    EthernetInterfaceConfiguration record;
    record.setInterfaceName("eth0");
    record._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation::manual;
    inet_pton(AF_INET, "192.168.0.1", &record._ipAddress);
    record._networkMaskLength = 24;
    return record;
}

// A socket pair whose near end becomes the tunnel socket.
class SocketPair {
public:
    SocketPair()
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0)
            std::abort();
        _near = ends[0];
        _far = ends[1];
    }
    ~SocketPair()
    {
        if (_near >= 0)
            close(_near);
        close(_far);
    }
    // The near end, once: the socket made from it owns it.
    std::unique_ptr<VlanSocket> takeNear()
    {
        int near = _near;
        _near = -1;
        return std::make_unique<VlanSocket>(near);
    }
    int far() const { return _far; }
    void deliver(const std::vector<uint8_t>& frame) const
    {
        ASSERT_EQ(::send(_far, frame.data(), frame.size(), 0), ssize_t(frame.size()));
    }
    // The next frame at the far end; empty when none waits.
    std::vector<uint8_t> takeSent() const
    {
        std::vector<uint8_t> frame(2048);
        ssize_t length = recv(_far, frame.data(), frame.size(), MSG_DONTWAIT);
        frame.resize(length < 0 ? 0 : size_t(length));
        return frame;
    }

private:
    int _near = -1;
    int _far = -1;
};

// A test-mode unit on a routing description, its CPU interface's tunnel socket a socket pair.
class TunnelUnit {
public:
    explicit TunnelUnit(Xml& routing) : _switchManager(application(), routing, true, true)
    {
        SimulatedNetworkInterfaceBackend::instance()->reset();
        _interface = std::make_unique<CpuEthernetInterface>(_switchManager, [this] { return _pair.takeNear(); });
    }
    CpuEthernetInterface& interface() { return *_interface; }
    const SocketPair& pair() const { return _pair; }
    // Releases the interface (its destructor unconfigures the network).
    void release() { _interface.reset(); }

private:
    SocketPair _pair;
    SwitchManager _switchManager;
    std::unique_ptr<CpuEthernetInterface> _interface;
};

// A tunnel frame as the VLAN interface delivers it: addresses, length field, payload.
inline std::vector<uint8_t> receivedFrame(size_t totalLength, uint16_t lengthField, uint8_t fill)
{
    std::vector<uint8_t> frame(totalLength, fill);
    for (int i = 0; i < 6; ++i)
        frame[i] = 0xff;
    frame[12] = uint8_t(lengthField >> 8);
    frame[13] = uint8_t(lengthField);
    return frame;
}

}  // namespace TunnelTestSupport
