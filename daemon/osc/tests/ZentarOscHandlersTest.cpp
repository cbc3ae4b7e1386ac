/*
 * Tests the daemon's OSC handlers end to end. A real unicast server on an ephemeral port carries
 * the full handler set, a fake configuration manager and a fixed unit status. A UDP peer sends it
 * liblo-encoded datagrams, and the server is polled on the test's own thread. Each test checks the
 * reply's address and typed arguments, what reached the fake's set lists, and which error lines
 * were logged. Separate tests cover the handler count, garbage datagrams, ordering under load,
 * non-UDP return addresses, a null status source and the software version string.
 */
#include "daemon/osc/OscInformationHandlers.h"
#include "daemon/osc/ZentarOscHandlers.h"
#include "daemon/osc/tests/FakeConfigurationManager.h"
#include "daemon/osc/tests/OscTestMessage.h"
#include "daemon/osc/tests/TestApplication.h"
#include "framework/LogCapture.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerUnicast.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"
#include "osc/tests/support/UdpTestPeer.h"
#include "ports/UnitStatus.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<OscTestMessage::Argument>;
using Allocation = EthernetInterfaceConfiguration::IpAddressAllocation;

// Short aliases for the argument factories, so each case table reads as the argument list a peer
// would send.
const auto S = OscTestMessage::string;
const auto I = OscTestMessage::integer;
const auto B = OscTestMessage::boolean;
const auto Real = OscTestMessage::real;

// Extreme int32 values; the set tests expect every range check to refuse both.
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
// The exact string the /info/version/osc reply is expected to carry.
const char* const oscVersion = "0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4";

// Builds the record a set handler is expected to pass on. The address is dotted-quad text
// converted by inet_pton into the binary field; the mask length is stored as given.
EthernetInterfaceConfiguration ethernet(const std::string& name, Allocation allocation, bool dhcpServer,
                                        const std::string& address, uint32_t maskLength)
{
    EthernetInterfaceConfiguration configuration;
    configuration.setInterfaceName(name);
    configuration._ipAddressAllocation = allocation;
    configuration._dhcpServer = dhcpServer;
    inet_pton(AF_INET, address.c_str(), &configuration._ipAddress);
    configuration._networkMaskLength = maskLength;
    return configuration;
}

// Every field, the name included, so that a failed comparison says what differs.
std::string describe(const EthernetInterfaceConfiguration& configuration)
{
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &configuration._ipAddress, address, sizeof(address));
    std::ostringstream text;
    // The allocation is printed as its underlying number.
    text << '"' << configuration.getInterfaceName() << "\" allocation "
         << static_cast<uint32_t>(configuration._ipAddressAllocation) << " dhcp "
         << (configuration._dhcpServer ? "on " : "off ") << address << '/' << configuration._networkMaskLength;
    return text.str();
}

// Casts the integers of a request into the record's enum fields, so a case is written with the
// numbers on the wire; audio(2, 3, 0x81, 48000) is SetUp's stored record.
AudioConfiguration audio(int32_t snakeSource, int32_t clockSource, uint32_t huntingGroup, int32_t sampleRate)
{
    AudioConfiguration configuration;
    configuration.snakeSource = static_cast<AudioConfiguration::SnakeSource>(snakeSource);
    configuration.clockSource = static_cast<AudioConfiguration::ClockSource>(clockSource);
    configuration.Aes50SyncAutoHuntPortGroup = huntingGroup;
    configuration.sampleRate = static_cast<AudioConfiguration::SampleRate>(sampleRate);
    return configuration;
}

std::string describe(const AudioConfiguration& configuration)
{
    std::ostringstream text;
    // Uses the record's own stream operator, so every field it prints takes part in the
    // comparison.
    text << configuration;
    return text.str();
}

// Turns the fake's set list into text, so EXPECT_EQ on two vectors prints a readable difference; a
// refused request expects the empty list.
template <typename Record>
std::vector<std::string> describeAll(const std::vector<Record>& records)
{
    std::vector<std::string> result;
    for (const Record& record : records)
        result.push_back(describe(record));
    return result;
}

// String arguments in order. WOscMessage counts each type apart, so strings, ints and bools are
// compared as three lists, and their interleaving is checked through the type tags.
std::vector<std::string> strings(const WOscMessage& message)
{
    std::vector<std::string> result;
    for (int i = 0; i < message.GetNumStrings(); ++i)
        result.push_back(message.GetString(i).ToString());
    return result;
}

std::vector<int32_t> ints(const WOscMessage& message)
{
    std::vector<int32_t> result;
    for (int i = 0; i < message.GetNumInts(); ++i)
        result.push_back(message.GetInt(i));
    return result;
}

std::vector<bool> bools(const WOscMessage& message)
{
    std::vector<bool> result;
    for (int i = 0; i < message.GetNumBools(); ++i)
        result.push_back(message.GetBool(i));
    return result;
}

// A unit whose status is whatever the test sets.
class FixedStatus : public UnitStatusSource {
public:
    // Returns a copy of _status, which a test may change between requests.
    UnitStatus getUnitStatus() const override { return _status; }
    UnitStatus _status;
};

// Nonzero in every field, so this status reply can be told from the all-zero one a null source
// gives.
UnitStatus sampleStatus()
{
    UnitStatus status;
    status.localData = 0xFF;
    status.localAudio = 0xFB;
    status.remoteData = 0x0F;
    status.remoteAudio = 0x07;
    status.snakeState = UnitStatus::snakeSynced;
    status.snakeSource = 2;
    status.fibreMode = 1;
    status.clockSource = 3;
    status.syncPort = 5;
    status.sampleRate = 48000;
    // Sixteen characters, trailing spaces included, which the reply must keep.
    status.lcdLine1 = "192.168.0.1     ";
    // A quote and a backslash, which the reply must carry unescaped.
    status.lcdLine2 = "\"q\" \\ H5-48-S";
    return status;
}

// The control server's handlers on an ephemeral port, served on the test's thread as the server
// thread would serve them, against a fake configuration manager; a plain UDP client talks to it.
class ControlServerHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Attached before any datagram, so pollEthernet dispatches to what _handlers registered.
        _server.setMethodCollection(&_methods);
        // In the read reply, manual allocation goes out as 2 and the DHCP flag as the tag T. The
        // web-interface cases start from this record.
        _manager.store(ethernet("eth0", Allocation::manual, true, "192.168.0.1", 24));
        _manager.store(audio(2, 3, 0x81, 48000));
        _status._status = sampleStatus();
    }
    // Detached before the members go, since _methods is destroyed before _server.
    void TearDown() override { _server.setMethodCollection(nullptr); }

    void request(const std::string& address, const Arguments& arguments)
    {
        send(OscTestMessage(address, arguments).datagram());
    }

    void send(const std::vector<char>& datagram)
    {
        _client.sendTo(_server.getPort(), datagram);
        // An ASSERT in a helper returns only from the helper; the test goes on and fails on the
        // missing reply or record.
        ASSERT_TRUE(UdpTestPeer::readable(_server.getSocket(), 5)) << "the request never reached the server";
        // One poll on the test's thread serves the waiting request, as a round of the server
        // thread's loop would.
        _server.pollEthernet();
    }

    // The reply the client got, decoded; null when none came.
    std::unique_ptr<WOscMessage> reply()
    {
        int source = 0;
        std::vector<char> data = _client.receive(5, &source);
        // An empty read means no reply arrived in time; callers ASSERT on the null.
        if (data.empty())
            return nullptr;
        EXPECT_EQ(_server.getPort(), source) << "replies leave from the server's own port";
        return std::make_unique<WOscMessage>(data.data(), static_cast<int>(data.size()));
    }

    // Only Error lines count; each case expects these exact lines, in order, and nothing more.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> result;
        for (const LogCapture::Line& line : _log.lines())
            if (line.severity == SystemLogInterface::Error)
                result.push_back(line.text);
        return result;
    }

    // Datagrams the server has sent; 0 after a test shows no handler replied.
    uint64_t sent() const { return _server.GetStatus().datagramsSent; }

    // Clears both the fake's set lists and the log, so each case sees only what its own request
    // caused; stored records are kept.
    void resetObservations()
    {
        _manager.clear();
        _log.clear();
    }

    // Declaration order is construction order. The manager refers to the application, the
    // collection to the server, and the handlers to the collection, manager and status. Each
    // therefore comes after what it refers to, and is destroyed before it.
    TestApplication _application;
    FakeConfigurationManager _manager{_application};
    OscServerUnicast _server{0};
    OscServerMethodCollection _methods{_server};
    FixedStatus _status;
    ZentarOscHandlers _handlers{_methods, _manager, &_status};
    UdpTestPeer _client;
    LogCapture _log;
};

TEST_F(ControlServerHandlers, ServeTheEightAddressesOfTheControlInterface)
{
    const std::vector<std::string> addresses = {"/info/version/software",
                                                "/info/version/osc",
                                                "/info/ethernetInterface",
                                                "/info/ethernetInterface/set",
                                                "/info/ethernetInterface/webinterface/set",
                                                "/info/audioConfiguration",
                                                "/info/audioConfiguration/set",
                                                "/info/status"};
    // The collection holds exactly these eight, so an added or lost registration fails here.
    EXPECT_EQ(addresses.size(), _methods.size());
    // Not a UDP address, so a matched handler runs but sends nothing.
    OscNetAddress nowhere(&_server);
    for (const std::string& address : addresses)
        EXPECT_TRUE(_methods.dispatch(WOscMessage(address), WOscTimeTag(), nowhere)) << address;
    // A prefix of registered addresses does not match.
    EXPECT_FALSE(_methods.dispatch(WOscMessage("/info/version"), WOscTimeTag(), nowhere));
}

TEST_F(ControlServerHandlers, AnswerReadRequestsWhateverTheirArguments)
{
    struct Case {
        std::string address;
        Arguments arguments;
        std::string replyAddress;
        std::string types;
        std::vector<std::string> strings;
        std::vector<int32_t> ints;
        std::vector<bool> bools;
    };
    const std::vector<Case> cases = {
        {"/info/version/software", {}, "/reply/info/version/software", "s", {"1.5.1"}, {}, {}},
        {"/info/version/software", {S("x"), I(7), B(false), Real(1.5f)}, "/reply/info/version/software", "s",
         {"1.5.1"}, {}, {}},
        {"/info/version/osc", {}, "/reply/info/version/osc", "s", {oscVersion}, {}, {}},
        {"/info/version/osc", {I(1), I(2)}, "/reply/info/version/osc", "s", {oscVersion}, {}, {}},
        {"/info/ethernetInterface", {}, "/reply/info/ethernetInterface", "siTsi", {"eth0", "192.168.0.1"}, {2, 24},
         {true}},
        {"/info/ethernetInterface", {S("eth9"), I(1), B(false), S("10.0.0.1"), I(8)}, "/reply/info/ethernetInterface",
         "siTsi", {"eth0", "192.168.0.1"}, {2, 24}, {true}},
        {"/info/audioConfiguration", {}, "/reply/info/audioConfiguration", "iiii", {}, {2, 3, 0x81, 48000}, {}},
        {"/info/audioConfiguration", {I(1), I(1), I(255), I(96000)}, "/reply/info/audioConfiguration", "iiii", {},
         {2, 3, 0x81, 48000}, {}},
        {"/info/status", {}, "/reply/info/status", "iiiiiiiiiiss", {"192.168.0.1     ", "\"q\" \\ H5-48-S"},
         {0xFF, 0xFB, 0x0F, 0x07, 1, 2, 1, 3, 5, 48000}, {}},
        {"/info/status", {S("x"), I(3)}, "/reply/info/status", "iiiiiiiiiiss",
         {"192.168.0.1     ", "\"q\" \\ H5-48-S"}, {0xFF, 0xFB, 0x0F, 0x07, 1, 2, 1, 3, 5, 48000}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " with " + std::to_string(c.arguments.size()) + " arguments");
        request(c.address, c.arguments);
        std::unique_ptr<WOscMessage> answer = reply();
        ASSERT_TRUE(answer) << "no reply";
        EXPECT_EQ(c.replyAddress, answer->GetOscAddress());
        EXPECT_EQ(c.types, answer->GetTypeTags());
        EXPECT_EQ(c.strings, strings(*answer));
        EXPECT_EQ(c.ints, ints(*answer));
        EXPECT_EQ(c.bools, bools(*answer));
    }
    // Reading never writes: no set reached the fake and no error was logged.
    EXPECT_TRUE(_manager.ethernetSets().empty());
    EXPECT_TRUE(_manager.audioSets().empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(ControlServerHandlers, ReadRepliesCarryTheStoredRecords)
{
    struct EthernetCase {
        EthernetInterfaceConfiguration stored;
        std::string types;
        std::vector<std::string> strings;
        std::vector<int32_t> ints;
    };
    const std::vector<EthernetCase> ethernetCases = {
        // All 16 bytes used: no terminator in the record, the whole name on the wire.
        {ethernet("eth0.12345678901", Allocation::automatic, false, "10.20.30.40", 0), "siFsi",
         {"eth0.12345678901", "10.20.30.40"}, {1, 0}},
        {ethernet("", Allocation::manual, false, "0.0.0.0", 32), "siFsi", {"", "0.0.0.0"}, {2, 32}},
        {ethernet("eth1", Allocation::manual, true, "255.255.255.255", 16), "siTsi", {"eth1", "255.255.255.255"},
         {2, 16}},
    };
    // Each case replaces the stored record before its request, so the reply shows that record and
    // not SetUp's; the DHCP flag appears only as the T or F tag in types.
    for (const EthernetCase& c : ethernetCases) {
        SCOPED_TRACE(describe(c.stored));
        _manager.store(c.stored);
        request("/info/ethernetInterface", {});
        std::unique_ptr<WOscMessage> answer = reply();
        ASSERT_TRUE(answer) << "no reply";
        EXPECT_EQ(c.types, answer->GetTypeTags());
        EXPECT_EQ(c.strings, strings(*answer));
        EXPECT_EQ(c.ints, ints(*answer));
    }

    // Covers both snake sources, all three clock sources, hunt groups 0, 1 and 255, and both
    // sample rates.
    const std::vector<AudioConfiguration> audioCases = {audio(1, 1, 255, 96000), audio(2, 2, 0, 48000),
                                                        audio(1, 3, 1, 96000)};
    for (const AudioConfiguration& stored : audioCases) {
        SCOPED_TRACE(describe(stored));
        _manager.store(stored);
        request("/info/audioConfiguration", {});
        std::unique_ptr<WOscMessage> answer = reply();
        ASSERT_TRUE(answer) << "no reply";
        // The reply's four ints are the record's fields in this order, the hunt group cast from
        // unsigned.
        EXPECT_EQ((std::vector<int32_t>{stored.snakeSource, stored.clockSource,
                                        static_cast<int32_t>(stored.Aes50SyncAutoHuntPortGroup), stored.sampleRate}),
                  ints(*answer));
    }
}

// Expected log lines, compared verbatim, trailing newline included.
const char* const expecting4Integers =
    "ZentarAudioConfigurationOscHandlers::setAudioConfiguration expecting 4 integers in message\n";
const char* const snakeSourceInvalid =
    "ZentarAudioConfigurationOscHandlers::setAudioConfiguration SnakeSource invalid\n";
const char* const clockSourceInvalid =
    "ZentarAudioConfigurationOscHandlers::setAudioConfiguration ClockSource invalid\n";
const char* const huntingGroupInvalid =
    "ZentarAudioConfigurationOscHandlers::setAudioConfiguration Aes50SyncAutoHuntPortGroup invalid\n";
const char* const sampleRateInvalid = "ZentarAudioConfigurationOscHandlers::setAudioConfiguration SampleRate invalid\n";

TEST_F(ControlServerHandlers, AudioSetPassesValidRequestsAndRefusesTheRestWithTheFirstFailedCheck)
{
    struct Case {
        Arguments arguments;
        std::optional<AudioConfiguration> applied;
        std::vector<std::string> errors;
    };
    // Accepted values, as the cases show: snake source 1 or 2, clock source 1 to 3, hunt group 0
    // to 255, sample rate 48000 or 96000. In the fourth case the ints in order are 2, 1, 3, 96000,
    // which become audio(2, 1, 3, 96000). A string, float or bool never fills an integer slot, and
    // exactly four ints are needed.
    const std::vector<Case> cases = {
        {{I(1), I(3), I(255), I(96000)}, audio(1, 3, 255, 96000), {}},
        {{I(2), I(2), I(0), I(48000)}, audio(2, 2, 0, 48000), {}},
        {{I(1), I(1), I(0x81), I(48000)}, audio(1, 1, 0x81, 48000), {}},
        // Arguments of other types are not counted.
        {{I(2), S("extra"), I(1), Real(2.5f), I(3), B(true), I(96000)}, audio(2, 1, 3, 96000), {}},
        {{}, std::nullopt, {expecting4Integers}},
        {{I(1), I(3), I(255)}, std::nullopt, {expecting4Integers}},
        {{I(1), I(3), I(255), I(96000), I(0)}, std::nullopt, {expecting4Integers}},
        {{S("1"), S("3"), S("255"), S("96000")}, std::nullopt, {expecting4Integers}},
        {{Real(1), Real(3), Real(255), Real(96000)}, std::nullopt, {expecting4Integers}},
        {{I(0), I(1), I(255), I(96000)}, std::nullopt, {snakeSourceInvalid}},
        {{I(3), I(1), I(255), I(96000)}, std::nullopt, {snakeSourceInvalid}},
        {{I(-1), I(1), I(255), I(96000)}, std::nullopt, {snakeSourceInvalid}},
        {{I(1), I(0), I(255), I(96000)}, std::nullopt, {clockSourceInvalid}},
        {{I(1), I(4), I(255), I(96000)}, std::nullopt, {clockSourceInvalid}},
        {{I(1), I(int32Min), I(255), I(96000)}, std::nullopt, {clockSourceInvalid}},
        {{I(1), I(3), I(256), I(96000)}, std::nullopt, {huntingGroupInvalid}},
        {{I(1), I(3), I(-1), I(96000)}, std::nullopt, {huntingGroupInvalid}},
        {{I(1), I(3), I(int32Max), I(96000)}, std::nullopt, {huntingGroupInvalid}},
        {{I(1), I(3), I(int32Min), I(96000)}, std::nullopt, {huntingGroupInvalid}},
        {{I(1), I(3), I(255), I(44100)}, std::nullopt, {sampleRateInvalid}},
        {{I(1), I(3), I(255), I(0)}, std::nullopt, {sampleRateInvalid}},
        {{I(1), I(3), I(255), I(-48000)}, std::nullopt, {sampleRateInvalid}},
        {{I(1), I(3), I(255), I(48001)}, std::nullopt, {sampleRateInvalid}},
        // Checks run in order and the first failure ends the request.
        {{I(0), I(0), I(256), I(44100)}, std::nullopt, {snakeSourceInvalid}},
        {{I(1), I(9), I(-1), I(1)}, std::nullopt, {clockSourceInvalid}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        resetObservations();
        request("/info/audioConfiguration/set", c.arguments);
        std::vector<std::string> expected;
        if (c.applied)
            expected.push_back(describe(*c.applied));
        // A refused request leaves the list empty, so the expected list holds one record or none.
        EXPECT_EQ(expected, describeAll(_manager.audioSets()));
        EXPECT_EQ(c.errors, errors());
    }
    // Checked once after all cases: no set, valid or not, sent a datagram.
    EXPECT_EQ(0u, sent()) << "set requests get no reply";
}

// These must match the handler's log lines byte for byte, the space before the newline in
// maskInvalid included.
const char* const expectingEthernetArguments =
    "CpuInterfaceOscHandlers::ethernetInterfaceSet expecting 2 strings, 2 integers and 1 boolean in message\n";
const char* const allocationInvalid = "CpuInterfaceOscHandlers::ethernetInterfaceSet IpAddressAllocation invalid\n";
const char* const invalidIpString = "CpuInterfaceOscHandlers::ethernetInterfaceSet Invalid IP string\n";
const char* const maskInvalid = "CpuInterfaceOscHandlers::ethernetInterfaceSet NetMask size invalid \n";

// A refused mask logs two lines, the generic one and then one naming the value; 33 gives "... mask
// length 33 refused, nothing changed".
std::vector<std::string> maskRefused(int32_t maskLength)
{
    return {maskInvalid, "CpuInterfaceOscHandlers::ethernetInterfaceSet mask length " + std::to_string(maskLength) +
                             " refused, nothing changed\n"};
}

TEST_F(ControlServerHandlers, EthernetSetPassesANewRecordAndRefusesInvalidRequestsWhole)
{
    struct Case {
        Arguments arguments;
        std::optional<EthernetInterfaceConfiguration> applied;
        std::vector<std::string> errors;
    };
    // Seventeen bytes, one past the 16 the record holds.
    const std::string nameOf17 = "eth0.123456789012";
    const std::vector<Case> cases = {
        {{S("eth1"), I(2), B(true), S("10.0.0.7"), I(8)}, ethernet("eth1", Allocation::manual, true, "10.0.0.7", 8),
         {}},
        {{S("eth0"), I(1), B(false), S("192.168.1.20"), I(0)},
         ethernet("eth0", Allocation::automatic, false, "192.168.1.20", 0), {}},
        {{S("eth0"), I(2), B(false), S("172.16.0.1"), I(32)},
         ethernet("eth0", Allocation::manual, false, "172.16.0.1", 32), {}},
        {{S("eth0.12345678901"), I(2), B(false), S("10.0.0.1"), I(24)},
         ethernet("eth0.12345678901", Allocation::manual, false, "10.0.0.1", 24), {}},
        // Per-type order counts, not the order of the arguments; other types are not counted.
        {{I(2), S("eth2"), Real(1.0f), I(16), B(true), S("10.1.1.1")},
         ethernet("eth2", Allocation::manual, true, "10.1.1.1", 16), {}},
        {{S("eth0"), S("10.0.0.1"), S("extra"), I(2), B(true), I(24)}, std::nullopt, {expectingEthernetArguments}},
        {{S("eth0"), I(2), B(true), I(24)}, std::nullopt, {expectingEthernetArguments}},
        {{S("eth0"), I(2), B(true), S("10.0.0.1"), I(24), I(1)}, std::nullopt, {expectingEthernetArguments}},
        {{S("eth0"), I(2), S("10.0.0.1"), I(24)}, std::nullopt, {expectingEthernetArguments}},
        {{S("eth0"), I(2), B(true), B(false), S("10.0.0.1"), I(24)}, std::nullopt, {expectingEthernetArguments}},
        {{}, std::nullopt, {expectingEthernetArguments}},
        {{S(nameOf17), I(2), B(true), S("10.0.0.1"), I(24)}, std::nullopt,
         {"CpuInterfaceOscHandlers::ethernetInterfaceSet interface name of 17 bytes is longer than 16 bytes\n"}},
        {{S(std::string(4000, 'e')), I(2), B(true), S("10.0.0.1"), I(24)}, std::nullopt,
         {"CpuInterfaceOscHandlers::ethernetInterfaceSet interface name of 4000 bytes is longer than 16 bytes\n"}},
        {{S("eth0"), I(0), B(true), S("10.0.0.1"), I(24)}, std::nullopt, {allocationInvalid}},
        {{S("eth0"), I(3), B(true), S("10.0.0.1"), I(24)}, std::nullopt, {allocationInvalid}},
        {{S("eth0"), I(-1), B(true), S("10.0.0.1"), I(24)}, std::nullopt, {allocationInvalid}},
        {{S("eth0"), I(2), B(true), S("192.168.1"), I(24)}, std::nullopt, {invalidIpString}},
        {{S("eth0"), I(2), B(true), S("256.1.1.1"), I(24)}, std::nullopt, {invalidIpString}},
        {{S("eth0"), I(2), B(true), S("1.2.3.4.5"), I(24)}, std::nullopt, {invalidIpString}},
        {{S("eth0"), I(2), B(true), S("localhost"), I(24)}, std::nullopt, {invalidIpString}},
        {{S("eth0"), I(2), B(true), S(""), I(24)}, std::nullopt, {invalidIpString}},
        {{S("eth0"), I(2), B(true), S("10.0.0.1"), I(33)}, std::nullopt, maskRefused(33)},
        {{S("eth0"), I(2), B(true), S("10.0.0.1"), I(-1)}, std::nullopt, maskRefused(-1)},
        {{S("eth0"), I(2), B(true), S("10.0.0.1"), I(int32Max)}, std::nullopt, maskRefused(int32Max)},
        {{S("eth0"), I(2), B(true), S("10.0.0.1"), I(int32Min)}, std::nullopt, maskRefused(int32Min)},
        // Checks run in order and the first failure ends the request.
        {{S("eth0"), I(7), B(true), S("10.0.0"), I(99)}, std::nullopt, {allocationInvalid}},
        {{S("eth0"), I(1), B(true), S("10.0.0"), I(99)}, std::nullopt, {invalidIpString}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        resetObservations();
        request("/info/ethernetInterface/set", c.arguments);
        std::vector<std::string> expected;
        if (c.applied)
            expected.push_back(describe(*c.applied));
        // A refused request passes nothing on, so the fake's list stays empty.
        EXPECT_EQ(expected, describeAll(_manager.ethernetSets()));
        EXPECT_EQ(c.errors, errors());
    }
    EXPECT_EQ(0u, sent()) << "set requests get no reply";
}

TEST_F(ControlServerHandlers, WebInterfaceSetChangesOnlyAddressAndMaskOfTheStoredRecord)
{
    const char* const expecting =
        "CpuInterfaceOscHandlers::ethernetInterfaceInformationWebinterfaceSet expecting 1 string, and 1 integer in "
        "message\n";
    const char* const invalidIp = "CpuInterfaceOscHandlers::ethernetInterfaceInformationWebinterfaceSet Invalid IP "
                                  "string\n";
    struct Case {
        Arguments arguments;
        std::optional<EthernetInterfaceConfiguration> applied;
        std::vector<std::string> errors;
    };
    // Only the address and mask come from the request; name, allocation and DHCP flag stay those
    // of SetUp's record. A bad mask still applies the address with the stored 24 and logs one
    // line, while a bad address refuses the whole request. The last case shows the address is
    // checked before the mask: 40 is never reported.
    const std::vector<Case> cases = {
        {{S("10.0.0.5"), I(16)}, ethernet("eth0", Allocation::manual, true, "10.0.0.5", 16), {}},
        {{S("10.0.0.5"), I(0)}, ethernet("eth0", Allocation::manual, true, "10.0.0.5", 0), {}},
        {{S("10.0.0.5"), I(32)}, ethernet("eth0", Allocation::manual, true, "10.0.0.5", 32), {}},
        {{I(8), B(false), Real(0.5f), S("10.9.8.7")}, ethernet("eth0", Allocation::manual, true, "10.9.8.7", 8), {}},
        // An invalid mask length keeps the stored one; the address still applies.
        {{S("10.0.0.5"), I(40)}, ethernet("eth0", Allocation::manual, true, "10.0.0.5", 24), {maskInvalid}},
        {{S("10.0.0.5"), I(-1)}, ethernet("eth0", Allocation::manual, true, "10.0.0.5", 24), {maskInvalid}},
        {{S("10.0.0.5"), I(int32Min)}, ethernet("eth0", Allocation::manual, true, "10.0.0.5", 24), {maskInvalid}},
        {{S("10.0.0.5"), S("eth0"), I(16)}, std::nullopt, {expecting}},
        {{S("10.0.0.5"), I(16), I(1)}, std::nullopt, {expecting}},
        {{S("10.0.0.5")}, std::nullopt, {expecting}},
        {{I(16)}, std::nullopt, {expecting}},
        {{}, std::nullopt, {expecting}},
        {{S("192.168.1"), I(24)}, std::nullopt, {invalidIp}},
        {{S("10.0.0.5/24"), I(24)}, std::nullopt, {invalidIp}},
        {{S("10.0.0.256"), I(40)}, std::nullopt, {invalidIp}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        resetObservations();
        request("/info/ethernetInterface/webinterface/set", c.arguments);
        std::vector<std::string> expected;
        if (c.applied)
            expected.push_back(describe(*c.applied));
        EXPECT_EQ(expected, describeAll(_manager.ethernetSets()));
        EXPECT_EQ(c.errors, errors());
    }
    EXPECT_EQ(0u, sent()) << "set requests get no reply";
}

// Copies the characters without a terminator. Callers give an explicit length where the text holds
// zero bytes, since a plain C string would stop at the first one.
std::vector<char> bytes(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

TEST_F(ControlServerHandlers, GarbageIsDroppedAndTheNextRequestIsStillAnswered)
{
    std::vector<char> truncated = OscTestMessage("/info/audioConfiguration/set", {I(1), I(3), I(255), I(96000)})
                                      .datagram();
    // Removes the last two int32 arguments while the type tags still promise four.
    truncated.resize(truncated.size() - 8);
    // Type tags that turn two int32s without a zero byte into one unterminated string.
    std::vector<char> lyingTypeTags =
        OscTestMessage("/info/audioConfiguration/set", {I(0x41414141), I(0x42424242)}).datagram();
    const std::string tags = ",ii";
    // The address holds no comma, so the first match is the type tag string.
    auto tagsAt = std::search(lyingTypeTags.begin(), lyingTypeTags.end(), tags.begin(), tags.end());
    ASSERT_NE(lyingTypeTags.end(), tagsAt);
    *(tagsAt + 1) = 's';
    *(tagsAt + 2) = 's';

    // In order: shorter than any OSC string; an all-zero address; no terminator anywhere; a bare
    // address prefix without a terminator; a bundle header with nothing after the time tag but a
    // four-byte element size; an address without its leading slash and with an empty tag list;
    // then the truncated and the retagged set requests.
    const std::vector<std::vector<char>> datagrams = {
        bytes("\x01\x02\x03"),
        std::vector<char>(4, 0),
        std::vector<char>(64, '\xff'),
        bytes(std::string("/inf")),
        bytes(std::string("#bundle\0\0\0\0\0\0\0\0\0\x7f\x7f\x7f\x7f", 20)),
        bytes(std::string("info/version/software\0\0\0,\0\0\0", 28)),
        truncated,
        lyingTypeTags,
    };
    for (size_t i = 0; i < datagrams.size(); ++i) {
        SCOPED_TRACE("datagram " + std::to_string(i));
        send(datagrams[i]);
        // Nothing is answered, not even with an error.
        EXPECT_EQ(0u, sent());
    }
    // None of them reached a set handler, the truncated audio set included.
    EXPECT_TRUE(_manager.audioSets().empty());
    EXPECT_TRUE(_manager.ethernetSets().empty());

    // The server still serves a valid request after all of them.
    request("/info/version/software", {});
    std::unique_ptr<WOscMessage> answer = reply();
    ASSERT_TRUE(answer);
    EXPECT_EQ("/reply/info/version/software", answer->GetOscAddress());
}

TEST_F(ControlServerHandlers, UnknownAddressesGetNoReply)
{
    // A parent, a prefix, an unregistered sibling and a reply address; each is counted as
    // nonmatched.
    for (const char* address : {"/info", "/info/version", "/info/audioConfiguration/get", "/reply/whoIsThere"})
        request(address, {I(1)});
    EXPECT_EQ(0u, sent());
    EXPECT_EQ(4u, _server.GetStatus().nonmatchedMessages);
}

TEST_F(ControlServerHandlers, EveryWaitingRequestIsAnsweredInOrder)
{
    // All hundred are queued in the socket before the server reads one, so a single pollEthernet
    // call may serve several; its return value is added up.
    constexpr int requests = 100;
    for (int i = 0; i < requests; ++i)
        _client.sendTo(_server.getPort(),
                       OscTestMessage(i % 2 ? "/info/version/osc" : "/info/audioConfiguration", {}).datagram());
    int answered = 0;
    while (answered < requests && UdpTestPeer::readable(_server.getSocket(), 5))
        answered += _server.pollEthernet();
    ASSERT_EQ(requests, answered);
    for (int i = 0; i < requests; ++i) {
        std::unique_ptr<WOscMessage> answer = reply();
        ASSERT_TRUE(answer) << "reply " << i;
        // Replies come back in sending order: even requests ask for the audio record, odd ones for
        // the OSC version.
        EXPECT_EQ(i % 2 ? "/reply/info/version/osc" : "/reply/info/audioConfiguration", answer->GetOscAddress());
    }
}

TEST_F(ControlServerHandlers, RepliesGoOnlyToAUdpReturnAddress)
{
    const WOscMessage request("/info/version/software");
    // A plain OscNetAddress and a null one: the handler runs but nothing is sent.
    _methods.dispatch(request, WOscTimeTag(), OscNetAddress(&_server));
    _methods.dispatch(request, WOscTimeTag(), OscNetAddress(nullptr));
    EXPECT_EQ(0u, sent());

    // A UDP address pointing at the client's port gets exactly one datagram.
    _methods.dispatch(request, WOscTimeTag(), OscNetAddressUdp(&_server, "127.0.0.1", _client.port()));
    EXPECT_EQ(1u, sent());
    std::unique_ptr<WOscMessage> answer = reply();
    ASSERT_TRUE(answer);
    EXPECT_EQ((std::vector<std::string>{"1.5.1"}), strings(*answer));
}

TEST(UnitStatusOscHandlers, WithoutASourceTheStatusIsEmpty)
{
    OscServerUnicast server{0};
    OscServerMethodCollection methods{server};
    server.setMethodCollection(&methods);
    // With a null source, the status handlers are registered on their own, without the rest of the
    // set.
    UnitStatusOscHandlers handlers(methods, nullptr);
    UdpTestPeer client;
    client.sendTo(server.getPort(), OscTestMessage("/info/status", {}).datagram());
    ASSERT_TRUE(UdpTestPeer::readable(server.getSocket(), 5));
    server.pollEthernet();
    std::vector<char> data = client.receive(5);
    ASSERT_FALSE(data.empty());
    const WOscMessage answer(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ("/reply/info/status", answer.GetOscAddress());
    // Ten zero ints and two empty strings: the reply keeps its full shape when no status is known.
    EXPECT_EQ(std::vector<int32_t>(10, 0), ints(answer));
    EXPECT_EQ(std::vector<std::string>({"", ""}), strings(answer));
    server.setMethodCollection(nullptr);
}

TEST(OscInformationHandlers, SoftwareVersionIsTheDaemonsOwn)
{
    // Compares the handlers' string with the daemon's by content.
    EXPECT_STREQ(Zentar::_longBuildString, OscInformationHandlers::longBuildString);
}

}  // namespace
