#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerUnicast.h"
#include "osc/OscSocketKeeper.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"
#include "osc/tests/support/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A server on an ephemeral port that records the addresses of the messages it serves.
class RecordingServer {
public:
    explicit RecordingServer(OscSocketKeeper* keeper) : _server(0, keeper), _methods(_server)
    {
        _server.setMethodCollection(&_methods);
        _methods.addChildServerMethod("/test", [this](const WOscMessage& message, const WOscTimeTag&,
                                                      const OscNetAddress&) { _received.push_back(message.GetOscAddress()); });
    }
    // Waits (bounded) for a datagram, then serves what is waiting.
    int serve() { return UdpTestPeer::readable(_server.getSocket(), 5.0) ? _server.pollEthernet() : 0; }

    OscServerUnicast _server;
    OscServerMethodCollection _methods;
    std::vector<std::string> _received;
};

void send(const UdpTestPeer& peer, int port, const char* address)
{
    const WOscMessage message(address);
    peer.sendTo(port, message.GetBuffer(), message.GetBufferLen());
}

TEST(OscSocketKeeper, TheNextServerOfTheSameKindTakesTheKeptSocket)
{
    OscSocketKeeper keeper;
    UdpTestPeer peer;
    auto first = std::make_unique<RecordingServer>(&keeper);
    const int port = first->_server.getPort();
    send(peer, port, "/test");
    EXPECT_EQ(1, first->serve());
    first.reset();
    EXPECT_EQ(1u, keeper.size());

    // Sent while no server had the socket: for no one, and dropped when it is taken.
    send(peer, port, "/test");
    send(peer, port, "/test");
    RecordingServer second(&keeper);
    EXPECT_EQ(0u, keeper.size());
    EXPECT_EQ(port, second._server.getPort());
    EXPECT_EQ(0, second._server.pollEthernet());
    // The socket serves the new server's methods, and sends from the same port.
    send(peer, port, "/test");
    EXPECT_EQ(1, second.serve());
    EXPECT_EQ(std::vector<std::string>{"/test"}, second._received);
    const WOscMessage answer("/answer");
    second._server.NetworkSend(answer.GetBuffer(), answer.GetBufferLen(),
                               OscNetAddressUdp(&second._server, "127.0.0.1", peer.port()));
    int source = 0;
    EXPECT_FALSE(peer.receive(5.0, &source).empty());
    EXPECT_EQ(port, source);
}

TEST(OscSocketKeeper, AServerClosedInsteadOfKeptLeavesNothing)
{
    OscSocketKeeper keeper;
    int port = 0;
    {
        RecordingServer server(&keeper);
        port = server._server.getPort();
        server._server.closeInsteadOfKeeping();
    }
    EXPECT_EQ(0u, keeper.size());
    // The port is free again.
    OscServerUnicast again(port);
    EXPECT_EQ(port, again.getPort());
}

// A kept socket stays bound: a server without the keeper cannot have its port until the keeper
// lets it go.
TEST(OscSocketKeeper, AKeptSocketHoldsItsPortUntilTheKeeperClosesIt)
{
    OscSocketKeeper keeper;
    int port = 0;
    {
        RecordingServer kept(&keeper);
        port = kept._server.getPort();
    }
    EXPECT_THROW(OscServerUnicast{port}, std::runtime_error);
    keeper.clear();
    EXPECT_EQ(0u, keeper.size());
    OscServerUnicast again(port);
    EXPECT_EQ(port, again.getPort());
}

}  // namespace
