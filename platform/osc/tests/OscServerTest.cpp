/*
 * Tests the UDP OSC servers end to end over loopback. The UnicastServer fixture binds an ephemeral
 * port, registers four recording methods and talks to the server through a plain UdpTestPeer. Its
 * serve waits for a datagram and then runs pollEthernet, which returns the number of datagrams
 * handled. The tests cover the delivery of arguments, time tags and senders, pattern dispatch,
 * bundles, malformed and unmatched input, methods that throw, replies through return addresses,
 * send failures and the status counters. They also cover constructor errors for busy ports,
 * out-of-range ports and bad multicast settings.
 */
#include "framework/LogCapture.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerMulticast.h"
#include "osc/OscServerUnicast.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"
#include "osc/tests/support/UdpTestPeer.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What a method saw, copied inside the handler so the checks can run after the call returns.
struct Received {
    std::string address;
    std::string types;
    std::vector<std::string> strings;
    std::vector<int32_t> ints;
    WOscTimeTag tag;
    std::string from;
    // Stays 0 when the return address is not UDP.
    int fromPort = 0;
    // Taken from the return address, to check that it points back at the server that received the
    // message.
    OscServerUdpBase* server = nullptr;
};

// A unicast server on an ephemeral loopback port, its methods recording what they receive,
// and a plain UDP peer to talk to it.
class UnicastServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The collection must be set before anything is served; without one, every message counts
        // as unmatched, as a later test shows.
        _server.setMethodCollection(&_methods);
        for (const char* address : {"/test/one", "/test/two", "/info/a", "/info/b"})
            _methods.addChildServerMethod(address, [this](const WOscMessage& message, const WOscTimeTag& tag,
                                                          const OscNetAddress& from) { record(message, tag, from); });
    }

    void record(const WOscMessage& message, const WOscTimeTag& tag, const OscNetAddress& from)
    {
        Received received;
        received.address = message.GetOscAddress();
        received.types = message.GetTypeTags();
        for (int i = 0; i < message.GetNumStrings(); ++i)
            received.strings.push_back(message.GetString(i).ToString());
        for (int i = 0; i < message.GetNumInts(); ++i)
            received.ints.push_back(message.GetInt(i));
        received.tag = tag;
        received.from = from.toString();
        if (auto* udp = dynamic_cast<const OscNetAddressUdp*>(&from))
            received.fromPort = udp->getPort();
        received.server = from.getServer();
        _received.push_back(received);
    }

    // Waits (bounded) for a datagram at the server, then serves what is waiting.
    int serve()
    {
        // Returns 0 if nothing arrives within five seconds, so a lost datagram fails the test
        // instead of hanging it.
        if (!UdpTestPeer::readable(_server.getSocket(), 5.0))
            return 0;
        return _server.pollEthernet();
    }

    void send(const WOscMessage& message) { _peer.sendTo(_server.getPort(), message.GetBuffer(), message.GetBufferLen()); }

    OscServerUnicast _server{0};
    OscServerMethodCollection _methods{_server};
    UdpTestPeer _peer;
    std::vector<Received> _received;
};

TEST_F(UnicastServer, AMessageReachesItsMethodWithArgumentsTagAndSender)
{
    ASSERT_GT(_server.getPort(), 0);
    WOscMessage message("/test/one");
    message.Add("hello");
    message.Add(int32_t(42));
    // A true boolean shows up only as the T tag, not among the strings or ints.
    message.Add(true);
    send(message);
    EXPECT_EQ(serve(), 1);
    ASSERT_EQ(_received.size(), 1u);
    EXPECT_EQ(_received[0].address, "/test/one");
    EXPECT_EQ(_received[0].types, "siT");
    EXPECT_EQ(_received[0].strings, std::vector<std::string>{"hello"});
    EXPECT_EQ(_received[0].ints, std::vector<int32_t>{42});
    // A message outside a bundle carries the immediate tag.
    EXPECT_TRUE(_received[0].tag.IsImmediate());
    EXPECT_EQ(_received[0].from, "127.0.0.1");
    EXPECT_EQ(_received[0].fromPort, _peer.port());
    EXPECT_EQ(_received[0].server, &_server);
    EXPECT_EQ(_server.GetStatus().datagramsReceived, 1u);
}

TEST_F(UnicastServer, PollingWithNothingWaitingReturnsAtOnce)
{
    EXPECT_EQ(_server.pollEthernet(), 0);
    EXPECT_TRUE(_received.empty());
}

TEST_F(UnicastServer, OnePollServesEveryWaitingDatagram)
{
    for (const char* address : {"/test/one", "/test/two", "/test/one"})
        send(WOscMessage(address));
    // One serve handles all three datagrams: pollEthernet drains everything waiting, in arrival
    // order.
    EXPECT_EQ(serve(), 3);
    ASSERT_EQ(_received.size(), 3u);
    EXPECT_EQ(_received[0].address, "/test/one");
    EXPECT_EQ(_received[1].address, "/test/two");
    EXPECT_EQ(_received[2].address, "/test/one");
    // A second poll finds nothing left and returns at once.
    EXPECT_EQ(_server.pollEthernet(), 0);
}

TEST_F(UnicastServer, APatternAddressReachesEveryMatchingMethod)
{
    send(WOscMessage("/info/*"));
    serve();
    ASSERT_EQ(_received.size(), 2u);
    // Both matching methods see the pattern itself as the message address, not their own address.
    EXPECT_EQ(_received[0].address, "/info/*");
    EXPECT_EQ(_received[1].address, "/info/*");
}

TEST_F(UnicastServer, BundledMessagesCarryTheBundleTimeTag)
{
    // 3900000000 seconds since 1900 plus a fraction of 0x80000000 out of 2^32, that is half a
    // second.
    lo_timetag when{3900000000u, 0x80000000u};
    lo_bundle bundle = lo_bundle_new(when);
    lo_message first = lo_message_new();
    lo_message_add_int32(first, 1);
    lo_message second = lo_message_new();
    lo_message_add_string(second, "two");
    lo_bundle_add_message(bundle, "/test/one", first);
    lo_bundle_add_message(bundle, "/test/two", second);
    size_t length = 0;
    // With a null buffer, lo_bundle_serialise allocates one, which is freed after sending. Freeing
    // the bundle recursively also frees both messages.
    void* bytes = lo_bundle_serialise(bundle, nullptr, &length);
    lo_bundle_free_recursive(bundle);
    _peer.sendTo(_server.getPort(), bytes, length);
    free(bytes);

    // The bundle is one datagram, so serve returns 1 even though two methods run.
    EXPECT_EQ(serve(), 1);
    ASSERT_EQ(_received.size(), 2u);
    EXPECT_EQ(_received[0].address, "/test/one");
    EXPECT_EQ(_received[0].ints, std::vector<int32_t>{1});
    EXPECT_EQ(_received[1].strings, std::vector<std::string>{"two"});
    for (const Received& received : _received)
        EXPECT_EQ(received.tag, WOscTimeTag(3900000000u, 0x80000000u));
}

struct BadDatagram {
    const char* name;
    std::string bytes;
};

TEST_F(UnicastServer, OffendingDatagramsAreLoggedAndTheServerGoesOnServing)
{
    // The s suffix keeps the embedded NULs that a plain C string literal would cut off. The 65504
    // bytes of noise come close to the largest UDP payload.
    std::vector<BadDatagram> cases = {
        {"empty datagram", ""s},
        {"three bytes", "\x01\x02\x03"s},
        {"length not a multiple of four", "/test/one\0\0\0,\0\0\0\0"s},
        {"address without terminator", "/abc"s},
        {"no leading slash", "abc\0,i\0\0\0\0\0\1"s},
        {"truncated int32", "/test/one\0\0\0,i\0\0"s},
        {"unknown type tag", "/test/one\0\0\0,Q\0\0\0\0\0\1"s},
        {"string without terminator", "/test/one\0\0\0,s\0\0abcd"s},
        {"blob longer than the datagram", "/test/one\0\0\0,b\0\0\x7f\xff\xff\xff"s},
        {"truncated bundle", "#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x20/a\0\0"s},
        {"64 KiB of noise", std::string(65504, '\xa5')},
    };
    for (const BadDatagram& test : cases) {
        SCOPED_TRACE(test.name);
        LogCapture log;
        // The fixture's server is shared by all the cases, so the counter is compared with its
        // value before each case.
        uint64_t offendingBefore = _server.GetStatus().offendingPackets;
        _peer.sendTo(_server.getPort(), test.bytes.data(), test.bytes.size());
        // A rejected datagram still counts as one served.
        EXPECT_EQ(serve(), 1);
        EXPECT_TRUE(log.mentions("OscServerUdpBase::HandleOffendingPackets OscServerUnicast port "));
        // The log line gives the datagram's size in bytes and the sender's address and port.
        EXPECT_TRUE(log.mentions("-byte datagram from 127.0.0.1:" + std::to_string(_peer.port())));
        EXPECT_EQ(_server.GetStatus().offendingPackets, offendingBefore + 1);
        EXPECT_TRUE(_received.empty());

        // After every bad datagram, a good one must still reach its method.
        send(WOscMessage("/test/two"));
        EXPECT_EQ(serve(), 1);
        ASSERT_EQ(_received.size(), 1u);
        EXPECT_EQ(_received[0].address, "/test/two");
        _received.clear();
    }
}

TEST_F(UnicastServer, ADatagramOfNearly64KiBIsServedWhole)
{
    // The 65400-byte string plus the address, tags and padding must stay within 65507 bytes, the
    // IPv4 UDP maximum (65535 minus a 20-byte IP header and an 8-byte UDP header).
    std::string big(65400, 'x');
    WOscMessage message("/test/one");
    message.Add(big);
    ASSERT_GT(message.GetBufferLen(), 65400);
    ASSERT_LE(message.GetBufferLen(), 65507);
    send(message);
    EXPECT_EQ(serve(), 1);
    ASSERT_EQ(_received.size(), 1u);
    EXPECT_EQ(_received[0].strings.at(0), big);
}

TEST_F(UnicastServer, MessagesNoMethodTakesAreLoggedAndTheServerGoesOnServing)
{
    LogCapture log;
    send(WOscMessage("/nobody/here"));
    send(WOscMessage("/test/one"));
    serve();
    // The two datagrams may be served in one poll or in separate polls; polling continues until
    // "/test/one" has run or nothing more arrives.
    while (_received.empty() && serve() > 0) {
    }
    // Unmatched messages are logged at Debug level with their address and sender.
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug,
                             "OscServerUdpBase::HandleNonmatchedMessages OscServerUnicast port " +
                                 std::to_string(_server.getPort()) + ": no method for \"/nobody/here\" from 127.0.0.1:" +
                                 std::to_string(_peer.port()) + "\n"));
    EXPECT_EQ(_server.GetStatus().nonmatchedMessages, 1u);
    ASSERT_EQ(_received.size(), 1u);
    EXPECT_EQ(_received[0].address, "/test/one");
}

TEST_F(UnicastServer, AServerWithoutMethodsTreatsEveryMessageAsUnmatched)
{
    _server.setMethodCollection(nullptr);
    send(WOscMessage("/test/one"));
    serve();
    EXPECT_TRUE(_received.empty());
    EXPECT_EQ(_server.GetStatus().nonmatchedMessages, 1u);
}

TEST_F(UnicastServer, AMethodThatThrowsIsLoggedAndTheServerGoesOnServing)
{
    LogCapture log;
    _methods.addChildServerMethod("/throws", [](const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&) {
        // GetInt(3) on a message with no arguments throws. The log names the message address and
        // the text of the exception.
        message.GetInt(3);
    });
    send(WOscMessage("/throws"));
    serve();
    EXPECT_TRUE(log.mentions("OscServerUdpBase::NetworkReceive OscServerUnicast port " +
                             std::to_string(_server.getPort()) + ": method for \"/throws\" failed: WOscMessage::GetInt"));
    send(WOscMessage("/test/one"));
    serve();
    ASSERT_EQ(_received.size(), 1u);
}

TEST_F(UnicastServer, NetworkSendLeavesFromTheServersOwnPortSoAnswersComeBack)
{
    WOscMessage outgoing("/to/peer");
    outgoing.Add("ping");
    // The server sends from its own socket, so the peer sees the server's port as the source.
    _server.NetworkSend(outgoing.GetBuffer(), outgoing.GetBufferLen(), OscNetAddressUdp(&_server, "127.0.0.1", _peer.port()));
    int sourcePort = 0;
    std::vector<char> got = _peer.receive(5.0, &sourcePort);
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string(outgoing.GetBuffer(), outgoing.GetBufferLen()));
    EXPECT_EQ(sourcePort, _server.getPort());
    EXPECT_EQ(_server.GetStatus().datagramsSent, 1u);

    WOscMessage answer("/test/two");
    // An answer sent to that source port reaches the server's methods.
    _peer.sendTo(sourcePort, answer.GetBuffer(), answer.GetBufferLen());
    serve();
    ASSERT_EQ(_received.size(), 1u);
    EXPECT_EQ(_received[0].address, "/test/two");
}

TEST_F(UnicastServer, AMethodAnswersThroughItsReturnAddress)
{
    _methods.addChildServerMethod("/info/version/software", [](const WOscMessage&, const WOscTimeTag&,
                                                               const OscNetAddress& from) {
        WOscMessage reply("/reply/info/version/software");
        reply.Add("1.5.1");
        // Passing &from replies to the sender's own address and port through the server that
        // received the request.
        from.getServer()->NetworkSend(reply.GetBuffer(), reply.GetBufferLen(), &from);
    });
    send(WOscMessage("/info/version/software"));
    serve();
    std::vector<char> got = _peer.receive(5.0);
    ASSERT_FALSE(got.empty());
    WOscMessage reply(got.data(), int(got.size()));
    EXPECT_EQ(reply.GetOscAddress(), "/reply/info/version/software");
    EXPECT_EQ(reply.GetString(0).ToString(), "1.5.1");
}

TEST_F(UnicastServer, ReturnAddressesThatAreNotUdpSendNothing)
{
    WOscMessage dropped("/dropped");
    OscNetAddress noTransport(&_server);
    // Neither a return address without transport nor a null pointer reaches the peer or counts in
    // datagramsSent.
    _server.NetworkSend(dropped.GetBuffer(), dropped.GetBufferLen(), &noTransport);
    _server.NetworkSend(dropped.GetBuffer(), dropped.GetBufferLen(), static_cast<const WOscNetReturn*>(nullptr));
    WOscMessage marker("/marker");
    OscNetAddressUdp peer(&_server, "127.0.0.1", _peer.port());
    // Sent last, the marker must be the first datagram the peer gets.
    _server.NetworkSend(marker.GetBuffer(), marker.GetBufferLen(), &peer);

    std::vector<char> got = _peer.receive(5.0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(WOscMessage(got.data(), int(got.size())).GetOscAddress(), "/marker");
    EXPECT_EQ(_server.GetStatus().datagramsSent, 1u);
}

TEST_F(UnicastServer, SendingNothingIsLoggedAsAFailure)
{
    LogCapture log;
    OscNetAddressUdp peer(&_server, "127.0.0.1", _peer.port());
    // A null buffer and a zero length each count as one send failure, and each logs the same line.
    _server.NetworkSend(nullptr, 8, peer);
    _server.NetworkSend("/a\0\0,\0\0\0", 0, peer);
    EXPECT_EQ(_server.GetStatus().sendFailures, 2u);
    EXPECT_EQ(log.count("OscServerUdpBase::NetworkSend OscServerUnicast port " + std::to_string(_server.getPort()) +
                        ": nothing to send to 127.0.0.1:" + std::to_string(_peer.port()) + "\n"),
              2u);
}

TEST_F(UnicastServer, ThreadsCanWaitOnSeveralServersThroughTheirSockets)
{
    OscServerUnicast other(0);
    _peer.sendTo(other.getPort(), WOscMessage("/x").GetBuffer(), WOscMessage("/x").GetBufferLen());
    pollfd sockets[2] = {{_server.getSocket(), POLLIN, 0}, {other.getSocket(), POLLIN, 0}};
    // getSocket exposes each server's descriptor, so one poll can wait on several servers; only
    // the one with the datagram is ready.
    ASSERT_EQ(poll(sockets, 2, 5000), 1);
    EXPECT_EQ(sockets[0].revents, 0);
    EXPECT_EQ(sockets[1].revents, POLLIN);
    EXPECT_EQ(other.pollEthernet(), 1);
}

TEST(OscServerUnicast, ABusyPortFailsWithLiblosReasonInTheLog)
{
    // liblo binds the any-address; take the port there too.
    int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Binding port 0 on the any-address reserves a free port that the server below then tries to
    // take.
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
    socklen_t length = sizeof(any);
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&any), &length);
    int port = ntohs(any.sin_port);

    LogCapture log;
    try {
        OscServerUnicast server(port);
        ADD_FAILURE() << "a second server bound port " << port;
    } catch (const std::runtime_error& error) {
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the prefix.
        EXPECT_EQ(std::string(error.what()).rfind("OscServerUnicast::NetworkInitUDP cannot open UDP port " +
                                                      std::to_string(port) + ": ",
                                                  0),
                  0u)
            << error.what();
    }
    EXPECT_TRUE(log.mentions("OscServerUdpBase::libloError liblo error "));
    close(descriptor);
}

TEST(OscServerUnicast, PortsOutsideTheUdpRangeAreRefused)
{
    // Both -1 and 65536 lie outside 0..65535.
    for (int port : {-1, 65536})
        EXPECT_THROW(OscServerUnicast{port}, std::runtime_error) << port;
}

TEST(OscServerMulticast, GroupAndInterfaceMustBeIpv4Addresses)
{
    struct Case {
        const char* interface;
        const char* group;
        int port;
        const char* error;
    };
    for (Case test : {Case{"127.0.0.1", "10.0.0.1", 0, "OscServerMulticast::NetworkInitUDP \"10.0.0.1\" is not an IPv4 multicast group"},
                      Case{"127.0.0.1", "zentar", 0, "OscServerMulticast::NetworkInitUDP \"zentar\" is not an IPv4 multicast group"},
                      Case{"eth0", "239.0.0.0", 0, "OscServerMulticast::NetworkInitUDP interface address \"eth0\" is not a dotted IPv4 address"},
                      Case{"127.0.0.1", "239.0.0.0", 70000, "OscServerMulticast::NetworkInitUDP port 70000 out of range"}}) {
        try {
            OscServerMulticast server(test.interface, test.group, test.port);
            ADD_FAILURE() << test.group << " on " << test.interface << " accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), test.error);
        }
    }
}

}  // namespace
