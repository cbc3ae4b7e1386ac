/*
 * Tests OscNetAddressUdp and its base OscNetAddress. Address text becomes an IPv4 sockaddr_in with
 * the port in network byte order, and ports outside 0..65535 throw. Copies, assignment and clone
 * keep both the server pointer and the socket address. A bare OscNetAddress prints as empty and
 * clones as itself, not as UDP.
 */
#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerUnicast.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(OscNetAddressUdp, AddressTextBecomesAnIpv4SocketAddress)
{
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    OscServerUnicast server(0);
    struct Case {
        const char* text;
        const char* dotted;
    };
    for (Case test : {Case{nullptr, "0.0.0.0"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"192.168.1.10", "192.168.1.10"},
                      Case{"localhost", "127.0.0.1"}}) {
        SCOPED_TRACE(test.text ? test.text : "(null)");
        OscNetAddressUdp address(&server, test.text, 10001);
        EXPECT_EQ(address.getSocketAddress().sin_family, AF_INET);
        // sin_port holds the port in network byte order, hence htons(10001).
        EXPECT_EQ(address.getSocketAddress().sin_port, htons(10001));
        EXPECT_EQ(address.GetIPAddressString(), test.dotted);
        EXPECT_EQ(address.toString(), test.dotted);
        EXPECT_EQ(address.getPort(), 10001);
        EXPECT_EQ(address.getServer(), &server);
    }
}

TEST(OscNetAddressUdp, PortsOutsideTheUdpRangeAreRefused)
{
    // The range check does not need a server, so a null server pointer is enough.
    for (int port : {-1, 65536, 100000})
        EXPECT_THROW(OscNetAddressUdp(nullptr, "127.0.0.1", port), std::runtime_error) << port;
    EXPECT_NO_THROW(OscNetAddressUdp(nullptr, "127.0.0.1", 0));
    EXPECT_NO_THROW(OscNetAddressUdp(nullptr, "127.0.0.1", 65535));
}

TEST(OscNetAddressUdp, CopiesAndClonesKeepServerAndSocketAddress)
{
    OscServerUnicast server(0);
    OscNetAddressUdp original(&server, "10.1.2.3", 4321);
    OscNetAddressUdp copy(original);
    EXPECT_EQ(copy.getServer(), &server);
    EXPECT_EQ(copy.toString(), "10.1.2.3");
    EXPECT_EQ(copy.getPort(), 4321);

    std::unique_ptr<OscNetAddress> clone = original.clone();
    // clone returns a base pointer; the dynamic_cast confirms the copy is still an
    // OscNetAddressUdp.
    auto* udp = dynamic_cast<OscNetAddressUdp*>(clone.get());
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->getServer(), &server);
    EXPECT_EQ(udp->toString(), "10.1.2.3");
    EXPECT_EQ(udp->getPort(), 4321);

    // Assigns over an address with a different server, host and port, so every part must be
    // overwritten.
    OscNetAddressUdp assigned(nullptr, "127.0.0.1", 1);
    assigned = original;
    EXPECT_EQ(assigned.getServer(), &server);
    EXPECT_EQ(assigned.toString(), "10.1.2.3");
}

TEST(OscNetAddress, AnAddressWithoutTransportPrintsNothingAndKeepsItsServer)
{
    OscServerUnicast server(0);
    OscNetAddress address(&server);
    EXPECT_EQ(address.toString(), "");
    std::unique_ptr<OscNetAddress> clone = address.clone();
    EXPECT_EQ(clone->getServer(), &server);
    EXPECT_EQ(dynamic_cast<OscNetAddressUdp*>(clone.get()), nullptr);
    OscNetAddress copy(address);
    EXPECT_EQ(copy.getServer(), &server);
}

}  // namespace
