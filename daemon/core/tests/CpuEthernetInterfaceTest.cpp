/*
 * Tests for the unit's CPU Ethernet interface: the prefix-length-to-mask helper, the reasons
 * EthernetConfigurationCheck gives for refusing an address, set-up, checking and teardown of
 * CpuEthernetInterface against the simulated network backend, and the VLAN socket and packet
 * layout. The fixture builds a SwitchManager from the validated routing description and resets the
 * simulated backend before making the interface, so assignments counted in one test do not carry
 * into the next. Tests that need a packet socket are skipped where one cannot be opened.
 */
#include "daemon/core/CpuEthernetInterface.h"
#include "daemon/core/EthernetConfigurationCheck.h"
#include "framework/LogCapture.h"
#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "sim/SimulatedNetworkInterfaceBackend.h"
#include "switch/SwitchManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>

namespace {

struct MaskCase {
    unsigned length;
    uint32_t mask;
};

TEST(CpuEthernetInterfaceMask, TopBitsSetForTheLength)
{
    // Each length sets that many top bits: 24 gives 0xFFFFFF00, 0 gives no bits, and a length past
    // 32, like 33, stays at all ones.
    for (MaskCase c : {MaskCase{0, 0}, MaskCase{1, 0x80000000u}, MaskCase{8, 0xFF000000u}, MaskCase{24, 0xFFFFFF00u},
                       MaskCase{31, 0xFFFFFFFEu}, MaskCase{32, 0xFFFFFFFFu}, MaskCase{33, 0xFFFFFFFFu}})
        EXPECT_EQ(c.mask, CpuEthernetInterface::maskFromLength(c.length)) << c.length;
}

TEST(EthernetConfigurationCheck, RefusesWhatMakesTheUnitUnreachable)
{
    struct Case {
        const char* address;
        uint32_t maskLength;
        const char* reason;
    };
    const Case cases[] = {
        {"192.168.0.1", 24, ""},
        {"10.9.9.9", 8, ""},
        {"10.0.0.1", 32, ""},
        {"10.0.0.0", 31, ""},
        {"172.16.5.255", 16, ""},
        {"192.168.0.1", 0, "network mask length 0 is not 1 to 32"},
        {"192.168.0.1", 33, "network mask length 33 is not 1 to 32"},
        {"0.0.0.0", 24, "address 0.0.0.0 is not a host address (0.0.0.0/8)"},
        {"0.1.2.3", 8, "address 0.1.2.3 is not a host address (0.0.0.0/8)"},
        {"127.0.0.1", 8, "address 127.0.0.1 is a loopback address"},
        {"224.0.0.1", 24, "address 224.0.0.1 is a multicast address"},
        {"239.255.255.250", 24, "address 239.255.255.250 is a multicast address"},
        {"255.255.255.255", 24, "address 255.255.255.255 is a broadcast or reserved address"},
        {"240.0.0.1", 24, "address 240.0.0.1 is a broadcast or reserved address"},
        {"192.168.0.0", 24, "address 192.168.0.0 is the network address of its /24"},
        {"192.168.0.255", 24, "address 192.168.0.255 is the broadcast address of its /24"},
        {"10.255.255.255", 8, "address 10.255.255.255 is the broadcast address of its /8"},
    };
    for (const Case& c : cases) {
        EthernetInterfaceConfiguration record;
        // inet_pton writes the address in network order straight into _ipAddress, the order the
        // record keeps.
        inet_pton(AF_INET, c.address, &record._ipAddress);
        record._networkMaskLength = c.maskLength;
        EXPECT_EQ(c.reason, EthernetConfigurationCheck::reasonToRefuse(record)) << c.address << "/" << c.maskLength;
    }
}

// A test-mode switch manager on the unit's routing description.
class CpuInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The routing description must validate against the schema in the unit's etc directory
        // before SwitchManager reads it.
        ASSERT_TRUE(_routing.validate(ZENTAR_ETC_DIRECTORY));
        _switchManager = std::make_unique<SwitchManager>(_application, _routing, true, true);
        SimulatedNetworkInterfaceBackend::instance()->reset();
        try {
            _interface = std::make_unique<CpuEthernetInterface>(*_switchManager);
            // A throwaway VlanSocket probes for packet-socket permission; a runtime_error from it
            // or from the interface skips the test instead of failing it.
            VlanSocket probe;
        } catch (const std::runtime_error& error) {
            GTEST_SKIP() << "no packet socket here (needs CAP_NET_RAW): " << error.what();
        }
    }

    // Builds the record each test needs from an interface name, allocation mode, dotted address
    // and prefix length.
    static EthernetInterfaceConfiguration configuration(const char* name, bool manual, const char* address,
                                                        unsigned mask)
    {
        EthernetInterfaceConfiguration record;
        record.setInterfaceName(name);
        record._ipAddressAllocation = manual ? EthernetInterfaceConfiguration::IpAddressAllocation::manual
                                             : EthernetInterfaceConfiguration::IpAddressAllocation::automatic;
        inet_pton(AF_INET, address, &record._ipAddress);
        record._networkMaskLength = mask;
        return record;
    }

    // ThreadedApplication takes a char** argument vector, so the program name sits in a writable
    // array followed by a null terminator.
    char _name[8] = "zentar";
    char* _argv[2] = {_name, nullptr};
    ThreadedApplication _application{1, _argv, "zentar"};
    Xml _routing{"routing.xml", "routing.xsd"};
    std::unique_ptr<SwitchManager> _switchManager;
    std::unique_ptr<CpuEthernetInterface> _interface;
};

TEST_F(CpuInterface, ManualAllocationConfiguresAddressAndMask)
{
    LogCapture log;
    _interface->setupNetworking(configuration("eth0", true, "192.168.1.20", 24));
    auto applied = SimulatedNetworkInterfaceBackend::instance()->getAppliedAddresses();
    // Manual allocation makes exactly one address assignment on the backend, and /24 becomes
    // netmask 255.255.255.0.
    ASSERT_EQ(1u, applied.size());
    EXPECT_EQ("eth0", applied[0].interface);
    EXPECT_EQ("192.168.1.20", applied[0].address);
    EXPECT_EQ("255.255.255.0", applied[0].netmask);
    EXPECT_TRUE(log.contains("CpuEthernetInterface::setupNetworking Configure network by address and netmask\n"));
    EXPECT_NE(nullptr, _interface->getVlanTunnelSocket());
    EXPECT_NE(nullptr, _interface->getNetworkInterfaceConfigurations());
    EXPECT_EQ("eth0", _interface->getConfiguration().getInterfaceName());
}

TEST_F(CpuInterface, AutomaticAllocationLeavesTheAddressAlone)
{
    LogCapture log;
    _interface->setupNetworking(configuration("eth0", false, "10.0.0.1", 8));
    // Automatic allocation applies no address, whatever the record holds.
    EXPECT_TRUE(SimulatedNetworkInterfaceBackend::instance()->getAppliedAddresses().empty());
    EXPECT_TRUE(log.contains("CpuEthernetInterface::setupNetworking Configure network by network name\n"));
    EXPECT_FALSE(log.mentions("by address and netmask"));
}

TEST_F(CpuInterface, AMissingInterfaceFailsAndKeepsTheWorkingSocket)
{
    _interface->setupNetworking(configuration("eth0", true, "192.168.1.20", 24));
    VlanSocket* working = _interface->getVlanTunnelSocket();
    try {
        _interface->setupNetworking(configuration("eth9", true, "10.0.0.1", 8));
        FAIL() << "eth9 accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("CpuEthernetInterface::setupNetworking Interface \"eth9\" not found.", error.what());
    }
    // The failed set-up leaves the socket, the stored configuration and the one earlier assignment
    // untouched, so the unit keeps working on eth0.
    EXPECT_EQ(working, _interface->getVlanTunnelSocket());
    EXPECT_EQ("eth0", _interface->getConfiguration().getInterfaceName());
    EXPECT_EQ(1u, SimulatedNetworkInterfaceBackend::instance()->getAppliedAddresses().size());
}

TEST_F(CpuInterface, CheckingRefusesAMissingInterfaceAndTouchesNothing)
{
    _interface->setupNetworking(configuration("eth0", true, "192.168.1.20", 24));
    VlanSocket* working = _interface->getVlanTunnelSocket();
    // checkConfiguration returns a reason instead of throwing, an empty string meaning accepted;
    // the third case shows the address rules of EthernetConfigurationCheck apply here too.
    EXPECT_EQ("interface \"eth9\" not found", _interface->checkConfiguration(configuration("eth9", true, "10.9.9.9", 8)));
    EXPECT_EQ("", _interface->checkConfiguration(configuration("eth0", true, "10.9.9.9", 8)));
    EXPECT_EQ("address 255.255.255.255 is a broadcast or reserved address",
              _interface->checkConfiguration(configuration("eth0", true, "255.255.255.255", 8)));
    // Checking applies nothing: the socket and the assignment count stay as the first set-up left
    // them.
    EXPECT_EQ(working, _interface->getVlanTunnelSocket());
    EXPECT_EQ(1u, SimulatedNetworkInterfaceBackend::instance()->getAppliedAddresses().size());
}

TEST_F(CpuInterface, ASecondSetUpReplacesTheSnapshotAndKeepsTheSocket)
{
    _interface->setupNetworking(configuration("eth0", true, "192.168.1.20", 24));
    VlanSocket* tunnel = _interface->getVlanTunnelSocket();
    NetworkInterfaceConfigurations* snapshot = _interface->getNetworkInterfaceConfigurations();
    _interface->setupNetworking(configuration("eth0", true, "10.1.2.3", 16));
    EXPECT_EQ(tunnel, _interface->getVlanTunnelSocket());
    // A second set-up builds a new interface snapshot, keeps the tunnel socket and records a
    // second assignment, where /16 gives 255.255.0.0.
    EXPECT_NE(snapshot, _interface->getNetworkInterfaceConfigurations());
    auto applied = SimulatedNetworkInterfaceBackend::instance()->getAppliedAddresses();
    ASSERT_EQ(2u, applied.size());
    EXPECT_EQ("10.1.2.3", applied[1].address);
    EXPECT_EQ("255.255.0.0", applied[1].netmask);
    NetworkInterfaceConfiguration* eth0 = _interface->getNetworkInterfaceConfigurations()->findInterfaceFromName("eth0");
    ASSERT_NE(nullptr, eth0);
}

TEST_F(CpuInterface, TearingDownLogsEachReleaseAndRemovesNoVlan)
{
    // The capture starts after set-up, so only teardown is logged; it must be exactly these three
    // lines in this order, the third compared as logged, spelling included, and any fourth line,
    // such as a VLAN removal, fails the comparison.
    _interface->setupNetworking(configuration("eth0", false, "0.0.0.0", 0));
    LogCapture log;
    _interface.reset();
    std::vector<std::string> expected{"CpuEthernetInterface::~CpuEthernetInterface deleting _vlanTunnelSocket\n",
                                      "CpuEthernetInterface::~CpuEthernetInterface deleting _networkInterfaceConfigurations\n",
                                      "CpuEthernetInterface::~CpuEthernetInterface deleteing "};
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        lines.push_back(line.text);
    EXPECT_EQ(expected, lines);
}

TEST_F(CpuInterface, AnUnboundTunnelSocketRefusesToSend)
{
    VlanSocket socket;
    const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    try {
        // The socket was never given an interface, so send throws instead of picking one.
        socket.send(broadcast, 128, 12);
        FAIL() << "sent";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("VlanSocket::send A VlanSocket must be bound to an interface.", error.what());
    }
}

TEST(VlanPacket, HeaderCarriesTagAndLengthAndDataFitsTheFrame)
{
    VlanPacket packet;
    const uint8_t destination[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t source[6] = {2, 0, 0, 0, 0, 1};
    packet.setHeader(destination, source, 128, 12);
    const uint8_t* frame = packet.getRawData();
    EXPECT_EQ(0, memcmp(frame, destination, 6));
    EXPECT_EQ(0, memcmp(frame + 6, source, 6));
    // After the two addresses come the tag type 0x8100, the tag control word 0x000c carrying id 12
    // with zero priority bits, and the length 128 as 0x0080.
    const uint8_t header[6] = {0x81, 0x00, 0x00, 0x0c, 0x00, 0x80};
    EXPECT_EQ(0, memcmp(frame + 12, header, 6));
    // The id is masked to 12 bits: 0x1FFF leaves 0x0FFF, so the tag control bytes read 0x0F and
    // 0xFF.
    packet.setHeader(destination, source, 0, 0x1FFF);  // only 12 bits of id
    EXPECT_EQ(0x0F, frame[14]);
    EXPECT_EQ(0xFF, frame[15]);

    // A payload of getMaximumPayload bytes fills the frame exactly up to getCapacity; one byte
    // more, or a negative length, is refused.
    std::vector<uint8_t> data(packet.getMaximumPayload(), 0xAB);
    EXPECT_TRUE(packet.setVlanData(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(0xAB, frame[packet.getCapacity() - 1]);
    EXPECT_FALSE(packet.setVlanData(data.data(), static_cast<int>(data.size()) + 1));
    EXPECT_FALSE(packet.setVlanData(data.data(), -1));
}

}  // namespace
