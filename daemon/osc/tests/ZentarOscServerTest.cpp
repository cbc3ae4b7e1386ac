/*
 * Tests ZentarOscServer end to end over real UDP sockets: each case builds a server from the
 * fixture's TestApplication and FakeConfigurationManager, starts its listener, then talks to it
 * through UdpTestPeer sockets on the discovery group and the control port. Replies are decoded
 * into WOscMessage and checked field by field, while LogCapture shows what the server refused or
 * which thread step it reached. Stopping is driven through the application's thread list, the same
 * path the daemon's shutdown takes.
 */
#include "daemon/osc/ZentarOscServer.h"
#include "daemon/osc/tests/FakeConfigurationManager.h"
#include "daemon/osc/tests/OscTestMessage.h"
#include "daemon/osc/tests/TestApplication.h"
#include "framework/Event.h"
#include "framework/LogCapture.h"
#include "osc/WOscMessage.h"
#include "osc/tests/support/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Arguments = std::vector<OscTestMessage::Argument>;

const auto S = OscTestMessage::string;
const auto I = OscTestMessage::integer;

// Compared verbatim against the last string of every I-am-here reply.
const char* const oscVersion = "0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4";

// The server binds the unit's fixed ports (10000, 12345, and 10001 for the announcement's
// receiver), so these cases run only inside a private network namespace: ctest runs them
// through tests/system/isolate.
class ZentarOscServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping from SetUp leaves the body unrun and reports the case as skipped, not failed,
        // so a plain run outside the namespace still passes.
        if (!std::getenv("ZENTAR_ISOLATED"))
            GTEST_SKIP() << "needs the fixed OSC ports of a private network namespace (tests/system/isolate)";
    }

    // The address given is the one the unit reports as its own in every I-am-here reply.
    std::unique_ptr<ZentarOscServer> startServer(const std::string& ipAddress = "127.0.0.1")
    {
        auto server = std::make_unique<ZentarOscServer>(_application, "ROD50Ivuvuved", "zentar", ipAddress, _manager);
        server->startListener();
        return server;
    }

    // Null means the peer received nothing within its wait; callers either assert on it or send
    // again, as UDP may lose a datagram.
    static std::unique_ptr<WOscMessage> receive(const UdpTestPeer& peer, int* sourcePort = nullptr)
    {
        std::vector<char> data = peer.receive(5, sourcePort);
        if (data.empty())
            return nullptr;
        return std::make_unique<WOscMessage>(data.data(), static_cast<int>(data.size()));
    }

    // Sends to the multicast group and port, as a client searching for units does, not to the unit
    // directly.
    static void whoIsThere(const UdpTestPeer& peer, const Arguments& arguments)
    {
        peer.sendTo(ControlProtocol::discoveryGroup, ControlProtocol::discoveryPort, OscTestMessage("/whoIsThere", arguments).datagram());
    }

    // The tags are asserted before any getter runs, so a wrong layout stops here instead of
    // reading a missing argument. GetString counts strings only: with "sssis", index 3 is the
    // fifth argument, and GetInt(0) is the control port 10000.
    static void expectIAmHere(const WOscMessage* message, const std::string& ipAddress)
    {
        ASSERT_NE(nullptr, message) << "no I-am-here message";
        EXPECT_EQ("/reply/whoIsThere", message->GetOscAddress());
        ASSERT_EQ("sssis", message->GetTypeTags());
        EXPECT_EQ("ROD50Ivuvuved", message->GetString(0).ToString());
        EXPECT_EQ("zentar", message->GetString(1).ToString());
        EXPECT_EQ(ipAddress, message->GetString(2).ToString());
        EXPECT_EQ(10000, message->GetInt(0));
        EXPECT_EQ(oscVersion, message->GetString(3).ToString());
    }

    // Polls up to 500 times at 10 ms, about 5 s; the final check lets a line that arrives during
    // the last sleep still count.
    bool waitForLog(const std::string& line)
    {
        for (int i = 0; i < 500 && !_log.contains(line); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return _log.contains(line);
    }

    TestApplication _application;
    // Built from _application, so it must stay declared after it.
    FakeConfigurationManager _manager{_application};
    LogCapture _log;
};

TEST_F(ZentarOscServerTest, AnnouncesItselfToTheLocalWebServerOnStart)
{
    // Bound before the server starts, because the announcement is sent once at start and a later
    // peer would miss it.
    UdpTestPeer webServerClient(ControlProtocol::clientPort);
    auto server = startServer();
    int source = 0;
    std::unique_ptr<WOscMessage> announcement = receive(webServerClient, &source);
    expectIAmHere(announcement.get(), "127.0.0.1");
    EXPECT_EQ(12345, source) << "sent from the discovery server's socket";
}

TEST_F(ZentarOscServerTest, AnswersWhoIsThereOnTheGroupToTheReplyAddressAndPort)
{
    auto server = startServer();
    UdpTestPeer client;
    // The reply address and port are found in either order, and extra arguments are ignored; each
    // variant must be answered.
    const std::vector<Arguments> requests = {
        {S("127.0.0.1"), I(client.port()), S("0.0.1")},
        {S("127.0.0.1"), I(client.port())},
        {I(client.port()), S("127.0.0.1")},
        {S("127.0.0.1"), I(client.port()), I(99), S("more")},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        whoIsThere(client, requests[i]);
        int source = 0;
        std::unique_ptr<WOscMessage> reply = receive(client, &source);
        expectIAmHere(reply.get(), "127.0.0.1");
        EXPECT_EQ(12345, source);
    }
}

TEST_F(ZentarOscServerTest, DropsWhoIsThereWithoutAUsableReplyAddressAndKeepsAnswering)
{
    auto server = startServer();
    UdpTestPeer refused;
    UdpTestPeer witness;
    const std::string noAddress = "OscScanDevicesServer::whoIsThere expecting a reply address and port in message\n";
    struct Case {
        Arguments arguments;
        std::string logged;
    };
    // Covers too few arguments, ports outside 1 to 65535, and names instead of dotted addresses;
    // each must leave a log line and no reply.
    const std::vector<Case> cases = {
        {{}, noAddress},
        {{S("127.0.0.1")}, noAddress},
        {{I(refused.port())}, noAddress},
        {{S("127.0.0.1"), I(0)}, "OscScanDevicesServer::whoIsThere reply port 0 invalid\n"},
        {{S("127.0.0.1"), I(-1)}, "OscScanDevicesServer::whoIsThere reply port -1 invalid\n"},
        {{S("127.0.0.1"), I(65536)}, "OscScanDevicesServer::whoIsThere reply port 65536 invalid\n"},
        // A name is never looked up on the server thread: a resolver that does not answer would
        // stop control and discovery.
        {{S("no-such-host.invalid"), I(refused.port())},
         "OscScanDevicesServer::whoIsThere reply address \"no-such-host.invalid\" is not a dotted IPv4 address\n"},
        {{S("localhost"), I(refused.port())},
         "OscScanDevicesServer::whoIsThere reply address \"localhost\" is not a dotted IPv4 address\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // Cleared per case, so a line is matched only against what that case caused.
        _log.clear();
        whoIsThere(refused, cases[i].arguments);
        // A well-formed request sent right after shows the server is still answering after
        // refusing the first.
        whoIsThere(witness, {S("127.0.0.1"), I(witness.port())});
        expectIAmHere(receive(witness).get(), "127.0.0.1");
        // One thread serves both in order: a reply to the refused request would have left first.
        EXPECT_FALSE(UdpTestPeer::readable(refused.descriptor(), 0));
        EXPECT_TRUE(_log.mentions(cases[i].logged)) << cases[i].logged;
    }
}

TEST_F(ZentarOscServerTest, ServesTheControlPortOnItsThread)
{
    auto server = startServer();
    UdpTestPeer client;
    // The set goes out before the read on the same socket; because one thread serves the port in
    // order, the set is recorded by the time the read's reply arrives.
    client.sendTo(ControlProtocol::controlPort, OscTestMessage("/info/audioConfiguration/set", {I(2), I(2), I(3), I(48000)}).datagram());
    client.sendTo(ControlProtocol::controlPort, OscTestMessage("/info/version/software", {}).datagram());
    int source = 0;
    std::unique_ptr<WOscMessage> reply = receive(client, &source);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("/reply/info/version/software", reply->GetOscAddress());
    // Replies to control requests leave from the control port itself.
    EXPECT_EQ(10000, source);
    ASSERT_EQ(1u, _manager.audioSets().size()) << "the set before the read was served first";
    EXPECT_EQ(48000, _manager.audioSets()[0].sampleRate);
}

TEST_F(ZentarOscServerTest, KeepsAnsweringThroughAFloodOfBadRequests)
{
    auto server = startServer();
    UdpTestPeer flooder;
    // These arguments are refused with the logged error, so none of the 5000 sets may reach the
    // manager.
    const std::vector<char> bad = OscTestMessage("/info/audioConfiguration/set", {I(1), I(3), I(256), I(96000)})
                                      .datagram();
    for (int i = 0; i < 5000; ++i)
        flooder.sendTo(ControlProtocol::controlPort, bad);
    // A full socket buffer may drop the request itself, as UDP may: it is asked again.
    UdpTestPeer client;
    std::unique_ptr<WOscMessage> reply;
    // Up to five requests, each with its own wait, because the flood may fill the socket buffer
    // and drop one.
    for (int attempt = 0; attempt < 5 && !reply; ++attempt) {
        client.sendTo(ControlProtocol::controlPort, OscTestMessage("/info/version/osc", {}).datagram());
        reply = receive(client);
    }
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("/reply/info/version/osc", reply->GetOscAddress());
    EXPECT_TRUE(_manager.audioSets().empty());
    EXPECT_TRUE(_log.contains(SystemLogInterface::Error,
                              "ZentarAudioConfigurationOscHandlers::setAudioConfiguration "
                              "Aes50SyncAutoHuntPortGroup invalid\n"));
}

TEST_F(ZentarOscServerTest, StopsWhileAFloodLasts)
{
    auto server = startServer();
    ASSERT_TRUE(waitForLog("ZentarOscServerThread::run\n"));
    // Bundles of a hundred requests that are answered, not logged: the flood costs the server far
    // more than the senders, so its socket never runs dry while the flood lasts.
    const std::vector<char> message = OscTestMessage("/info/version/osc", {}).datagram();
    // An OSC bundle header: "#bundle" with its terminating zero, then an 8-byte time tag of 1,
    // meaning immediately. Each element below is its 4-byte big-endian size followed by the
    // message, hence htonl.
    std::vector<char> request = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 100; ++i) {
        const uint32_t size = htonl(static_cast<uint32_t>(message.size()));
        const char* bytes = reinterpret_cast<const char*>(&size);
        request.insert(request.end(), bytes, bytes + 4);
        request.insert(request.end(), message.begin(), message.end());
    }
    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::vector<std::thread> flooders;
    // Both senders share request by reference; it outlives them because they are joined before the
    // case returns.
    for (int i = 0; i < 2; ++i)
        flooders.emplace_back([&] {
            UdpTestPeer flooder;
            sockaddr_in to = UdpTestPeer::address("127.0.0.1", ControlProtocol::controlPort);
            while (flooding) {
                sendto(flooder.descriptor(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof(to));
                ++sent;
            }
        });
    // Waits until 2000 bundles, 200000 requests, have been sent, so the abort lands in the middle
    // of the flood.
    while (sent < 2000)
        std::this_thread::yield();
    _application.getThreads().abortAll();
    const int stillRunning = _application.getThreads().timedWaitAll(20);
    // Cleared only after the wait, so the flood lasts through the whole stop.
    flooding = false;
    for (auto& flooder : flooders)
        flooder.join();
    EXPECT_EQ(0, stillRunning) << "the server thread did not see its abort during the flood";
    EXPECT_TRUE(server->getServerThread().hasFinished());
}

TEST_F(ZentarOscServerTest, DispatchesEventsPostedToItsThread)
{
    auto server = startServer();
    // Addressed to the server thread; that it was dispatched there is seen only through the logged
    // processEvent line.
    Event event(&server->getServerThread(), Event::UserType, "Test", 1, 0, "test event");
    event.post();
    EXPECT_TRUE(waitForLog("virtual void ZentarOscServerThread::processEvent(const Event*)\n"));
}

TEST_F(ZentarOscServerTest, StopsPromptlyWhenTheApplicationAbortsItsThreads)
{
    auto server = startServer();
    ASSERT_TRUE(waitForLog("ZentarOscServerThread::run\n"));
    _application.getThreads().abortAll();
    // timedWaitAll returns how many threads are still running once the wait is over, so 0 means
    // the server thread ended in time.
    EXPECT_EQ(0, _application.getThreads().timedWaitAll(5));
    EXPECT_TRUE(server->getServerThread().hasFinished());
    EXPECT_TRUE(_log.contains(SystemLogInterface::Notice, "virtual void ZentarOscServerThread::abort()\n"));
}

TEST_F(ZentarOscServerTest, DestroyingARunningServerStopsItsThreadFirst)
{
    // Counted before and after, to show the server adds one thread and its destructor removes it.
    const size_t threadsBefore = _application.getThreads().size();
    {
        auto server = startServer();
        EXPECT_EQ(threadsBefore + 1, _application.getThreads().size());
        ASSERT_TRUE(waitForLog("ZentarOscServerThread::run\n"));
        UdpTestPeer client;
        // Left pending while the server is destroyed, so destruction must not hang on unserved
        // input.
        client.sendTo(ControlProtocol::controlPort, OscTestMessage("/info/version/osc", {}).datagram());
    }
    EXPECT_EQ(threadsBefore, _application.getThreads().size());
    // The new server binds the same fixed ports, which fails if the old sockets were still open.
    auto again = startServer();
    UdpTestPeer client;
    client.sendTo(ControlProtocol::controlPort, OscTestMessage("/info/version/osc", {}).datagram());
    EXPECT_NE(nullptr, receive(client)) << "the ports are free again and served";
}

TEST_F(ZentarOscServerTest, DiscoveryFallsBackToTheDefaultInterfaceWhenTheAddressIsNotLocal)
{
    // Not a local address, so discovery cannot join on its interface; replies still report this
    // address.
    auto server = startServer("192.0.2.1");
    EXPECT_TRUE(_log.mentions("discovery listens on the default multicast interface"));
    UdpTestPeer client;
    whoIsThere(client, {S("127.0.0.1"), I(client.port())});
    expectIAmHere(receive(client).get(), "192.0.2.1");
}

// Without a multicast route (no lease, no default route yet) the group cannot be joined: the
// daemon serves control anyway and joins once the route is there.
TEST_F(ZentarOscServerTest, RunsWithoutDiscoveryUntilTheGroupCanBeJoined)
{
    // Needs privileges, available inside the isolated namespace. RouteBack restores the route at
    // scope exit, even when a later ASSERT returns early.
    ASSERT_EQ(0, std::system("ip route del 224.0.0.0/4 dev lo"));
    struct RouteBack {
        ~RouteBack() { std::system("ip route add 224.0.0.0/4 dev lo 2>/dev/null"); }
    } routeBack;
    auto server = startServer("192.0.2.1");
    // No scan server exists until the group has been joined.
    EXPECT_EQ(nullptr, server->getScanServer());
    EXPECT_TRUE(_log.mentions("running without discovery, trying again every 5 s"));
    UdpTestPeer client;
    client.sendTo(ControlProtocol::controlPort, OscTestMessage("/info/version/osc", {}).datagram());
    EXPECT_NE(nullptr, receive(client)) << "control is served without discovery";

    ASSERT_EQ(0, std::system("ip route add 224.0.0.0/4 dev lo"));
    std::unique_ptr<WOscMessage> reply;
    // Repeated, because the group is joined only on a later retry, not as soon as the route
    // returns.
    for (int attempt = 0; attempt < 30 && !reply; ++attempt) {
        whoIsThere(client, {S("127.0.0.1"), I(client.port())});
        reply = receive(client);
    }
    expectIAmHere(reply.get(), "192.0.2.1");
    EXPECT_TRUE(_log.contains(SystemLogInterface::Notice, "ZentarOscServer::retryDiscoveryServer discovery joined the group\n"));
}

}  // namespace
