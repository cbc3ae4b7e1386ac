/*
 * Tests for how CpuEthernetInterface picks the AES signalling VLAN from a routing description,
 * makes or reuses the tagged VLAN interface on the simulated backend and binds its tunnel socket
 * to it, and how VlanSocket lays out a frame it sends. Helpers from TunnelTestSupport supply
 * scratch routing files, a TunnelUnit wrapping the interface, an eth0 record and a socket pair
 * whose far end captures or delivers frames. The UnitTunnel fixture validates the unit's own
 * routing description and resets the backend singleton after each test, so interfaces added in one
 * test are gone in the next.
 */
#include "daemon/core/CpuEthernetInterface.h"
#include "daemon/core/VlanSocket.h"
#include "daemon/core/tests/TunnelTestSupport.h"
#include "framework/LogCapture.h"
#include "net/NetworkInterfaceConfigurations.h"
#include "sim/SimulatedNetworkInterfaceBackend.h"
#include "switch/Vlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace TunnelTestSupport;

namespace {

// Builds one vlan element of the given id and type with two tagged members on switch 2, port 3 and
// otherPort; in the cases below otherPort 1 reaches the snake and 2 is an AES50 port, while type 2
// is signalling, 1 general and 3 management.
const std::string signallingTo(unsigned id, unsigned type, unsigned otherPort)
{
    return "<vlan id=\"" + std::to_string(id) + "\" type=\"" + std::to_string(type) + "\" name=\"v" +
           std::to_string(id) + "\"><member switch=\"2\" port=\"3\" egress=\"tagged\"/><member switch=\"2\" port=\"" +
           std::to_string(otherPort) + "\" egress=\"tagged\"/></vlan>";
}

TEST(FindAesSignellingVlan, TakesTheFirstSignallingVlanOfTheCpuPortThatReachesTheSnake)
{
    struct Case {
        const char* what;
        std::string vlans;
        int expected;  // -1: none
    };
    // Each routing holds two VLANs, one or none; the first case lists 7 before 3 yet expects 3, so
    // the choice does not follow the order in the text.
    const Case cases[] = {
        {"VLANs 3 and 7 both eligible", signallingTo(7, 2, 1) + signallingTo(3, 2, 1), 3},
        {"a general VLAN reaching the snake is passed over", signallingTo(2, 1, 1) + signallingTo(9, 2, 1), 9},
        {"a signalling VLAN not reaching the snake is passed over", signallingTo(4, 2, 2) + signallingTo(5, 2, 1), 5},
        {"a management VLAN is passed over", signallingTo(1, 3, 1) + signallingTo(6, 2, 1), 6},
        {"only a general VLAN reaches the snake", signallingTo(2, 1, 1), -1},
        {"the signalling VLAN reaches an AES50 port only", signallingTo(4, 2, 2), -1},
        {"no VLAN at all", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchRouting routing(routingWithVlans(c.vlans));
        TunnelUnit unit(routing.get());
        LogCapture log;
        // When no VLAN qualifies, the call throws and the stored VLAN stays null.
        if (c.expected < 0) {
            try {
                unit.interface().findAesSignellingVlan();
                FAIL() << "found VLAN " << unit.interface().getAesSignellingVlan()->getId();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ("CpuEthernetInterface::findAesSignellingVlanId AES signelling VLAN not found",
                             error.what());
            }
            EXPECT_EQ(nullptr, unit.interface().getAesSignellingVlan());
            continue;
        }
        unit.interface().findAesSignellingVlan();
        ASSERT_NE(nullptr, unit.interface().getAesSignellingVlan());
        EXPECT_EQ(unsigned(c.expected), unit.interface().getAesSignellingVlan()->getId());
        // Every passing case has two VLANs and the log counts both as candidates, so the count is
        // taken before the type and port filtering.
        EXPECT_TRUE(log.contains("CpuEthernetInterface::findAesSignellingVlanId.  2 candidate VLANs.\n"));
        EXPECT_TRUE(log.contains("CpuEthernetInterface::findAesSignellingVlanId AES signelling VLAN id:" +
                                 std::to_string(c.expected) + "\n"));
    }
}

// The unit's own routing description: the signalling VLAN is 12.
class UnitTunnel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_routing.validate(ZENTAR_ETC_DIRECTORY)); }
    void TearDown() override { SimulatedNetworkInterfaceBackend::instance()->reset(); }

    static size_t interfaceCount()
    {
        return SimulatedNetworkInterfaceBackend::instance()->list(-1).size();
    }
    static bool simulatedInterfaceExists(const std::string& name)
    {
        for (const auto& interface : SimulatedNetworkInterfaceBackend::instance()->list(-1))
            if (interface.name == name)
                return true;
        return false;
    }

    Xml _routing{"routing.xml", "routing.xsd"};
};

TEST_F(UnitTunnel, MakesTheVlanInterfaceBindsTheSocketAndRemovesTheInterfaceAgain)
{
    TunnelUnit unit(_routing);
    unit.interface().setupNetworking(eth0());
    LogCapture log;
    // This needs setupNetworking first; the interface it makes is named base name, dot, id, here
    // eth0.12, and the tunnel socket ends bound to it with the interface up.
    unit.interface().configuringVlanInterfaces();
    ASSERT_NE(nullptr, unit.interface().getVlanInterface());
    EXPECT_EQ("eth0.12", unit.interface().getVlanInterface()->getName());
    EXPECT_TRUE(simulatedInterfaceExists("eth0.12"));
    const NetworkInterfaceConfiguration* bound = unit.interface().getVlanTunnelSocket()->getInterface();
    ASSERT_NE(nullptr, bound);
    EXPECT_EQ("eth0.12", bound->getName());
    EXPECT_TRUE(bound->isUp());
    EXPECT_TRUE(log.contains(SystemLogInterface::Information, "CpuEthernetInterface::configuringVlanInterfaces\n"));
    EXPECT_TRUE(log.contains("CpuEthernetInterface::configuringVlanInterfacesAction Finding interface\n"));
    EXPECT_TRUE(log.contains("CpuEthernetInterface::configuringVlanInterfaces Binding interface\n"));
    EXPECT_TRUE(log.contains("NetworkInterfaceConfiguration::configureVlan added eth0.12\n"));

    log.clear();
    // Unconfiguring removes eth0.12 from the backend and drops the tunnel socket, leaving
    // getVlanTunnelSocket null.
    unit.interface().unconfigureNetworking();
    EXPECT_FALSE(simulatedInterfaceExists("eth0.12"));
    EXPECT_TRUE(log.contains("CpuEthernetInterface::~CpuEthernetInterface unconfiguring _vlanTunnelSocket\n"));
    EXPECT_TRUE(log.contains("NetworkInterfaceConfiguration::configureVlan removed eth0.12\n"));
    EXPECT_EQ(nullptr, unit.interface().getVlanTunnelSocket());
}

TEST_F(UnitTunnel, AnExistingVlanInterfaceIsReusedAndNoneAdded)
{
    TunnelUnit unit(_routing);
    NetworkInterfaceDescription existing;
    existing.name = "eth0.12";
    existing.index = 7;
    existing.baseName = "eth0";
    existing.vlanId = 12;
    // An eth0.12 already on the backend with index 7 is taken as it is: the unit keeps index 7,
    // the interface count does not change and no add is logged.
    SimulatedNetworkInterfaceBackend::instance()->addInterface(existing);
    unit.interface().setupNetworking(eth0());
    const size_t before = interfaceCount();
    LogCapture log;
    unit.interface().configuringVlanInterfaces();
    ASSERT_NE(nullptr, unit.interface().getVlanInterface());
    EXPECT_EQ(7, unit.interface().getVlanInterface()->getIndex());
    EXPECT_EQ(before, interfaceCount());
    EXPECT_FALSE(log.mentions("configureVlan added"));
}

TEST_F(UnitTunnel, AVlanInterfaceStillMissingAfterItWasAddedIsAClearError)
{
    TunnelUnit unit(_routing);
    unit.interface().setupNetworking(eth0());
    // Here an added VLAN never shows up on the backend, so the unit throws, keeps no VLAN
    // interface and leaves the socket unbound.
    SimulatedNetworkInterfaceBackend::instance()->setVlansAppear(false);
    try {
        unit.interface().configuringVlanInterfaces();
        FAIL() << "configured";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("CpuEthernetInterface::configuringVlanInterfaces VLAN interface \"eth0.12\" still missing "
                     "after it was added.",
                     error.what());
    }
    EXPECT_EQ(nullptr, unit.interface().getVlanInterface());
    EXPECT_EQ(nullptr, unit.interface().getVlanTunnelSocket()->getInterface());
}

TEST_F(UnitTunnel, ConfiguringBeforeTheNetworkIsSetUpIsRefused)
{
    TunnelUnit unit(_routing);
    // Without setupNetworking there is no base interface; the call throws and no VLAN interface is
    // kept.
    EXPECT_THROW(unit.interface().configuringVlanInterfaces(), std::runtime_error);
    EXPECT_EQ(nullptr, unit.interface().getVlanInterface());
}

TEST_F(UnitTunnel, ASecondSetUpKeepsTheBoundTunnelSocket)
{
    TunnelUnit unit(_routing);
    unit.interface().setupNetworking(eth0());
    unit.interface().configuringVlanInterfaces();
    VlanSocket* tunnel = unit.interface().getVlanTunnelSocket();
    EthernetInterfaceConfiguration changed = eth0();
    inet_pton(AF_INET, "10.1.2.3", &changed._ipAddress);
    // A new address on the same interface keeps the tunnel socket, its binding to eth0.12 and the
    // VLAN interface on the backend.
    unit.interface().setupNetworking(changed);
    EXPECT_EQ(tunnel, unit.interface().getVlanTunnelSocket());
    ASSERT_NE(nullptr, tunnel->getInterface());
    EXPECT_EQ("eth0.12", tunnel->getInterface()->getName());
    EXPECT_TRUE(simulatedInterfaceExists("eth0.12"));
    // Still the socket the pair's near end became: a frame from the far end arrives on it.
    unit.pair().deliver(receivedFrame(142, 128, 0x5a));
    std::vector<uint8_t> buffer(1514);
    // read gives the frame's full length, 142 bytes, as the far end delivered it.
    EXPECT_EQ(142, tunnel->read(buffer.data(), int(buffer.size())));
}

TEST(VlanSocketSend, SendsTheTaggedFrameFromTheBoundInterfacesAddress)
{
    SocketPair pair;
    // The pair's near end is the socket under test; what it sends is captured at the far end for
    // takeSent.
    std::unique_ptr<VlanSocket> socket = pair.takeNear();
    NetworkInterfaceDescription description;
    description.name = "eth0.12";
    description.index = 2;
    description.hardwareAddress = {0x02, 0x00, 0x5a, 0x45, 0x4e, 0x07};
    description.baseName = "eth0";
    description.vlanId = 12;
    description.userSpaceVlan = true;
    // Binding gives the socket its source address: the description's hardware address becomes
    // bytes 6 to 11 of each frame.
    socket->bindInterface(NetworkInterfaceConfiguration(description, nullptr));

    std::vector<uint8_t> payload(128);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i);
    const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    {
        // The payload goes into the socket's own packet and is sent from there within one hold of
        // the socket's mutex.
        MutexLock lock(socket->getMutex());
        ASSERT_TRUE(socket->getPacket().setVlanData(payload.data(), int(payload.size())));
        // send returns the frame length: two 6-byte addresses, the 4-byte tag and the 2-byte
        // length make an 18-byte header, and 18 plus 128 payload bytes is 146.
        EXPECT_EQ(146, socket->send(broadcast, 128, 12));
    }
    std::vector<uint8_t> frame = pair.takeSent();
    ASSERT_EQ(146u, frame.size());
    EXPECT_EQ(0, memcmp(frame.data(), broadcast, 6));
    EXPECT_EQ(0, memcmp(frame.data() + 6, description.hardwareAddress.data(), 6));
    const uint8_t header[6] = {0x81, 0x00, 0x00, 0x0c, 0x00, 0x80};
    EXPECT_EQ(0, memcmp(frame.data() + 12, header, 6));
    // The payload starts right after the 18-byte header.
    EXPECT_EQ(0, memcmp(frame.data() + 18, payload.data(), payload.size()));
}

TEST(VlanSocketSend, AnUnboundSocketThrowsAndSendsNothing)
{
    SocketPair pair;
    std::unique_ptr<VlanSocket> socket = pair.takeNear();
    const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    try {
        socket->send(broadcast, 128, 12);
        FAIL() << "sent";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("VlanSocket::send A VlanSocket must be bound to an interface.", error.what());
    }
    // The refused send puts nothing on the wire.
    EXPECT_TRUE(pair.takeSent().empty());
}

}  // namespace
