/*
 * Tests the discovery and control client against a fake daemon on loopback. Each network test
 * first checks for a private network namespace and skips without one, because the client binds
 * fixed ports. CountingClient wraps every reply handler to count served replies under the base
 * class's state mutex and wake its condition variable, so a test waits on a reply count or on the
 * connection instead of sleeping. Most tests run scanForDevices, wait for the connection, then
 * issue requests and inspect what FakeDaemon recorded. Others inject replies from an ephemeral
 * port and capture stdout, or count the entries in /proc/self/task to see whether a listening
 * thread exists.
 */
#include "libnetif/EthernetInterfaceConfiguration.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/WOscMessage.h"
#include "ports/AudioConfiguration.h"
#include "webserver/ZentarOscClient.h"
#include "webserver/tests/FakeDaemon.h"
#include "webserver/tests/PrivateNetwork.h"

#include <arpa/inet.h>
#include <dirent.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Expands to a bare if statement whose GTEST_SKIP returns from the test body, so each test places
// it first, before any client or daemon binds the fixed ports.
#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    if (!PrivateNetwork::available())                                                              \
    GTEST_SKIP() << "no private network namespace here: the client's fixed ports stay untouched"

// The client as the web server uses it, counting the replies each handler has taken so that a
// test knows when a reply has been served.
class CountingClient : public ZentarOscClient {
public:
    // Loopback is where the tests expect the unit to be found, as the first test checks through
    // getUnitAddress.
    CountingClient() : ZentarOscClient("127.0.0.1") {}
    // Joins the listener while the counting overrides still exist, so a reply arriving during
    // destruction is not dispatched into a half-destroyed object.
    ~CountingClient() override { joinListener(); }

    // Each override runs the base handler first and counts only afterwards, so a test that sees
    // the count also sees the handler's effects, such as the connection state or the printed text.
    void recievedIAmHere(const WOscMessage& m, const WOscTimeTag& t, const OscNetAddress& a) override
    {
        ZentarOscClient::recievedIAmHere(m, t, a);
        handled();
    }
    void applicationVersion(const WOscMessage& m, const WOscTimeTag& t, const OscNetAddress& a) override
    {
        ZentarOscClient::applicationVersion(m, t, a);
        handled();
    }
    void oscVersion(const WOscMessage& m, const WOscTimeTag& t, const OscNetAddress& a) override
    {
        ZentarOscClient::oscVersion(m, t, a);
        handled();
    }
    void cpuEthernetInterfaceReply(const WOscMessage& m, const WOscTimeTag& t, const OscNetAddress& a) override
    {
        ZentarOscClient::cpuEthernetInterfaceReply(m, t, a);
        handled();
    }
    void audioConfigurationReply(const WOscMessage& m, const WOscTimeTag& t, const OscNetAddress& a) override
    {
        ZentarOscClient::audioConfigurationReply(m, t, a);
        handled();
    }

    // The count is a running total since construction, not a number of further replies: callers
    // pass 3 after discovery plus two requests, then 4 to check nothing more came. Returns false
    // once the bound passes.
    bool waitForReplies(unsigned count, Clock::duration bound = 5s)
    {
        return waitUntil(Clock::now() + bound, [&] { return _handled >= count; });
    }
    // Uses the same 5 second bound, with connectedWhileLocked as the predicate evaluated inside
    // waitUntil.
    bool waitForConnection()
    {
        return waitUntil(Clock::now() + 5s, [&] { return connectedWhileLocked(); });
    }

private:
    // The counter changes under the mutex the wait predicates read; notify_all comes after the
    // lock is released, so a woken waiter can take it at once.
    void handled()
    {
        {
            std::lock_guard<std::mutex> lock(_stateMutex);
            ++_handled;
        }
        _stateChanged.notify_all();
    }
    unsigned _handled = 0;
};

// Sends replies to the client's port from an ephemeral port.
void sendToClient(const WOscMessage& message)
{
    // Port 0 lets the OS pick an ephemeral port, so the reply arrives from an address other than
    // the client's fixed receive port.
    OscServerUnicast sender(0);
    sender.NetworkSend(message.GetBuffer(), message.GetBufferLen(),
                       OscNetAddressUdp(&sender, "127.0.0.1", ZentarOscClient::_clientReceivePort));
}

// Each entry in /proc/self/task is one thread of the process; names starting with '.' are the
// directory's own "." and ".." entries and are not counted.
size_t threadsInProcess()
{
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

TEST(ZentarOscClient, FindsTheUnitByDiscoveryAndSendsToItsControlPortFromItsOwn)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    CountingClient client;
    EXPECT_FALSE(client.serverIsConnected());
    client.startListening();
    client.scanForDevices();

    ASSERT_TRUE(client.waitForConnection());
    EXPECT_EQ("127.0.0.1", client.getUnitAddress());
    EXPECT_EQ(10000, client.getUnitPort());
    EXPECT_EQ("zentar", client.getUnitName());
    // Discovery carries two strings and the client's receive port 10001 as its one integer, giving
    // the type tags "sis".
    const auto discovery = daemon.received("/whoIsThere");
    ASSERT_EQ(1u, discovery.size());
    EXPECT_EQ("sis", discovery[0].types);
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "0.0.1"}), discovery[0].strings);
    EXPECT_EQ(std::vector<int32_t>{10001}, discovery[0].ints);

    // The request must leave from 10001, the client's own receive port, rather than an ephemeral
    // one, so the daemon's reply returns to where the client listens.
    client.requestAudioConfiguration();
    ASSERT_TRUE(daemon.waitFor("/info/audioConfiguration", 1));
    const auto request = daemon.received("/info/audioConfiguration")[0];
    EXPECT_EQ("127.0.0.1", request.from);
    EXPECT_EQ(10001, request.fromPort);
}

// As the web server's pages use it: no listening thread, the replies served while waiting.
TEST(ZentarOscClient, WithoutAListeningThreadTheWaitServesTheReplies)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    CountingClient client;
    // Counted after construction but before any traffic, so the later equality shows that scanning
    // and waiting start no thread of their own.
    const size_t threads = threadsInProcess();
    client.scanForDevices();
    ASSERT_TRUE(client.waitForConnection());
    EXPECT_EQ("zentar", client.getUnitName());
    client.requestAudioConfiguration();
    client.requestEthernetConfiguration();
    // Three replies: the discovery answer, the audio configuration reply and the ethernet
    // interface reply.
    ASSERT_TRUE(client.waitForReplies(3));
    EXPECT_EQ(threads, threadsInProcess()) << "no thread of the client's own";
    // A fourth reply never comes; the 200 ms bound keeps the failing wait short.
    EXPECT_FALSE(client.waitForReplies(4, 200ms)) << "nothing more came: the wait ends at its deadline";
}

TEST(ZentarOscClient, AnswersFromOtherDevicesAreReportedAndIgnored)
{
    REQUIRE_PRIVATE_NETWORK();
    struct Case {
        std::string deviceType;
        std::string boardName;
    };
    // Pairs of device type and board name the client must refuse, including both empty; the
    // refusal message prints the board name, so an empty name yields just the fixed text.
    for (const Case& test : {Case{"ROD50Ivuvuved", "zentar2"}, Case{"ROD16", "zentar"}, Case{"", ""}}) {
        SCOPED_TRACE(test.deviceType + "/" + test.boardName);
        FakeDaemon daemon(test.deviceType, test.boardName);
        CountingClient client;
        client.startListening();
        // Capture starts before the scan so the handler's refusal line is caught; waiting for the
        // reply first ensures the handler has finished printing before capture stops.
        testing::internal::CaptureStdout();
        client.scanForDevices();
        const bool replied = client.waitForReplies(1);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(replied);
        EXPECT_EQ("Cannot Control Product " + test.boardName + "\n", printed);
        EXPECT_FALSE(client.serverIsConnected());
        client.requestAudioConfiguration();
        // The counter still reads 0 after a request, so a refused unit is never sent to.
        EXPECT_EQ(0u, client.GetStatus().datagramsSent);
    }
}

// No FakeDaemon runs here, so no unit is ever found and every request and setting must be dropped
// without a datagram.
TEST(ZentarOscClient, SendsNothingBeforeAUnitIsFound)
{
    REQUIRE_PRIVATE_NETWORK();
    CountingClient client;
    client.startListening();
    AudioConfiguration audio;
    EthernetInterfaceConfiguration ethernet;
    client.requestAudioConfiguration();
    client.requestEthernetConfiguration();
    client.requestSoftwareVersion();
    client.setAudioConfiguration(audio);
    client.setEthernetConfigurationWebInterface(ethernet);
    EXPECT_EQ(0u, client.GetStatus().datagramsSent);
}

TEST(ZentarOscClient, EachRequestAndSettingCarriesItsArgumentsInOrder)
{
    REQUIRE_PRIVATE_NETWORK();
    EthernetInterfaceConfiguration ethernet;
    ethernet.setInterfaceName("eth0");
    ethernet._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation::manual;
    ethernet._dhcpServer = true;
    inet_pton(AF_INET, "10.1.2.3", &ethernet._ipAddress);
    ethernet._networkMaskLength = 16;
    AudioConfiguration audio;
    audio.snakeSource = AudioConfiguration::copper;
    audio.clockSource = AudioConfiguration::snake;
    audio.Aes50SyncAutoHuntPortGroup = 0x09;
    audio.sampleRate = AudioConfiguration::sampleRate48000;

    struct Case {
        std::string address;
        std::function<void(ZentarOscClient&)> send;
        std::string types;
        std::vector<std::string> strings;
        std::vector<int32_t> ints;
        std::vector<bool> bools;
    };
    const Case cases[] = {
        {"/info/version/software", [](ZentarOscClient& c) { c.requestSoftwareVersion(); }, "", {}, {}, {}},
        {"/info/version/osc", [](ZentarOscClient& c) { c.requestOscVersion(); }, "", {}, {}, {}},
        {"/info/ethernetInterface", [](ZentarOscClient& c) { c.requestEthernetConfiguration(); }, "", {}, {}, {}},
        {"/info/audioConfiguration", [](ZentarOscClient& c) { c.requestAudioConfiguration(); }, "", {}, {}, {}},
        {"/info/ethernetInterface/set", [&](ZentarOscClient& c) { c.setEthernetConfiguration(ethernet); }, "siTsi",
         {"eth0", "10.1.2.3"}, {2, 16}, {true}},
        {"/info/ethernetInterface/set",
         [](ZentarOscClient& c) { c.setEthernetConfiguration("eth1", 1, false, "192.168.0.9", 8); }, "siFsi",
         {"eth1", "192.168.0.9"}, {1, 8}, {false}},
        {"/info/ethernetInterface/webinterface/set",
         [&](ZentarOscClient& c) { c.setEthernetConfigurationWebInterface(ethernet); }, "si", {"10.1.2.3"}, {16}, {}},
        {"/info/audioConfiguration/set", [&](ZentarOscClient& c) { c.setAudioConfiguration(audio); }, "iiii", {},
         {2, 2, 9, 48000}, {}},
        {"/info/audioConfiguration/set", [](ZentarOscClient& c) { c.setAudioConfiguration(1, 3, 255, 96000); },
         "iiii", {}, {1, 3, 255, 96000}, {}},
    };

    FakeDaemon daemon;
    CountingClient client;
    client.startListening();
    client.scanForDevices();
    ASSERT_TRUE(client.waitForConnection());
    // Counts the sends per address so each check reads the newest message when an address repeats,
    // e.g. the second "/info/ethernetInterface/set" is read at index 1.
    std::map<std::string, size_t> sent;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address + " " + test.types);
        test.send(client);
        const size_t count = ++sent[test.address];
        ASSERT_TRUE(daemon.waitFor(test.address, count));
        const FakeDaemon::Received received = daemon.received(test.address)[count - 1];
        EXPECT_EQ(test.types, received.types);
        EXPECT_EQ(test.strings, received.strings);
        EXPECT_EQ(test.ints, received.ints);
        EXPECT_EQ(test.bools, received.bools);
    }
}

TEST(ZentarOscClient, PrintsTheRepliesItReceivesByItself)
{
    REQUIRE_PRIVATE_NETWORK();
    struct Case {
        WOscMessage reply;
        std::string printed;
    };
    // Builds a reply by running fill on a fresh message, letting each case add its own arguments.
    auto message = [](const char* address, std::function<void(WOscMessage&)> fill) {
        WOscMessage built(address);
        fill(built);
        return built;
    };
    // The last three cases lack an argument (the bool, the fourth integer, the version string) and
    // must print nothing, yet they are still counted as handled, which the running total in the
    // loop depends on.
    const Case cases[] = {
        {message("/reply/info/version/software", [](WOscMessage& m) { m.Add("1.5.1"); }), "Zentar Version : 1.5.1\n"},
        {message("/reply/info/version/osc", [](WOscMessage& m) { m.Add("0.1.0"); }), "Osc Client Version : 0.1.0\n"},
        {message("/reply/info/ethernetInterface",
                 [](WOscMessage& m) {
                     m.Add("eth0");
                     m.Add(int32_t(2));
                     m.Add(true);
                     m.Add("192.168.0.1");
                     m.Add(int32_t(24));
                 }),
         "Cpu Ethernet Interface \n"
         "Interface         : eth0\n"
         "Ip Address        : 192.168.0.1\n"
         "Netmask           : 24\n"
         "Address Allocation: 2\n"
         "DHCP              : 1\n"},
        {message("/reply/info/audioConfiguration",
                 [](WOscMessage& m) {
                     for (int32_t value : {1, 3, 255, 96000})
                         m.Add(value);
                 }),
         "Audio Configuration\n"
         "Snake Source                   : 1\n"
         "Clock Source                   : 3\n"
         "Aes50 Sync Auto Hunt Port Group: 255\n"
         "Sample Rate                    : 96000\n"},
        {message("/reply/info/ethernetInterface",
                 [](WOscMessage& m) {
                     m.Add("eth0");
                     m.Add(int32_t(2));
                     m.Add("192.168.0.1");
                     m.Add(int32_t(24));
                 }),
         ""},
        {message("/reply/info/audioConfiguration",
                 [](WOscMessage& m) {
                     for (int32_t value : {1, 3, 255})
                         m.Add(value);
                 }),
         ""},
        {message("/reply/info/version/software", [](WOscMessage&) {}), ""},
    };
    CountingClient client;
    client.startListening();
    unsigned replies = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reply.GetOscAddress() + " " + test.reply.GetTypeTags());
        testing::internal::CaptureStdout();
        sendToClient(test.reply);
        // The total grows by one per case, so each malformed reply must still reach the counting
        // override or every later wait fails.
        const bool handled = client.waitForReplies(++replies);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(handled);
        EXPECT_EQ(test.printed, printed);
    }
}

// A stopped client listens again when started again: replies are served, and the new thread
// waits for them rather than spinning on the old stop.
TEST(ZentarOscClient, ListensAgainWhenStartedAfterAStop)
{
    // Stops once before any traffic and once after connecting, so both a fresh restart and one
    // that follows served replies are covered.
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    CountingClient client;
    client.startListening();
    client.stopListening();
    client.startListening();
    client.scanForDevices();
    ASSERT_TRUE(client.waitForConnection());
    client.stopListening();
    client.startListening();
    client.requestAudioConfiguration();
    testing::internal::CaptureStdout();
    // Two replies in total: the discovery answer and the audio configuration reply.
    const bool replied = client.waitForReplies(2);
    // The captured text is discarded; capturing only keeps the printed audio configuration out of
    // the test's output.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(replied);
}

TEST(ZentarOscClient, DestructionReturnsOnlyOnceTheListeningThreadHasEnded)
{
    REQUIRE_PRIVATE_NETWORK();
    // ThreadSanitizer starts a thread of its own with the program's first: have that happen first.
    std::thread([] {}).join();
    const size_t before = threadsInProcess();
    {
        // A plain ZentarOscClient, without the counting subclass's destructor, so the base class
        // alone must end its thread.
        ZentarOscClient client("127.0.0.1");
        EXPECT_EQ(before, threadsInProcess());
        client.startListening();
        // Exactly one thread more: startListening adds a single listening thread.
        EXPECT_EQ(before + 1, threadsInProcess());
        client.stopListening();
    }
    EXPECT_EQ(before, threadsInProcess());
    // Its port is free again for the next page view.
    ZentarOscClient next("127.0.0.1");
    EXPECT_EQ(ZentarOscClient::_clientReceivePort, next.getPort());
}

}  // namespace
