/*
 * Exercises NetworkInterfaceConfigurations in test mode against the process-wide simulated table.
 * It covers lookups, configure with valid and refused address/mask pairs, and the VLAN add, up,
 * down and remove cycle. It also checks id and name limits and the environment variable that wires
 * the simulated eth0 to a real host interface. A snapshot is read once when it is built. Changes
 * go to the shared table, so each test builds new snapshots to observe them, and the fixtures
 * reset the table first.
 */
#include "framework/LogCapture.h"
#include "net/NetworkInterfaceConfigurations.h"
#include "net/RawEthernetSocket.h"
#include "sim/SimulatedNetworkInterfaceBackend.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Turns an in_addr into dotted text so results can be compared as strings.
std::string dotted(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

// Test mode: the simulated interface table, through a socket that needs no privilege.
class SimulatedInterfaces : public ::testing::Test {
protected:
    // The table is shared by every test in the process, so it is reset before each test to drop
    // interfaces and recorded addresses left by earlier ones.
    void SetUp() override { _table->reset(); }

    std::shared_ptr<SimulatedNetworkInterfaceBackend> _table = SimulatedNetworkInterfaceBackend::instance();
    // A plain datagram socket needs no privilege, unlike the packet socket the host mode opens.
    RawEthernetSocket _socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
};

TEST_F(SimulatedInterfaces, TheUnitsInterfacesAreFoundByName)
{
    NetworkInterfaceConfigurations snapshot(_socket, true);
    EXPECT_TRUE(snapshot.isTestMode());
    NetworkInterfaceConfiguration* eth0 = snapshot.findInterfaceFromName("eth0");
    ASSERT_NE(eth0, nullptr);
    EXPECT_TRUE(eth0->isSimulated());
    EXPECT_TRUE(eth0->isUp());
    EXPECT_FALSE(eth0->isVlan());
    EXPECT_EQ(eth0->getHarwareAddress().size(), 6u);
    EXPECT_NE(eth0->getHarwareAddress(), (std::array<uint8_t, 6>{}));
    EXPECT_EQ(dotted(eth0->getAddress()), "192.168.0.1");
    ASSERT_NE(snapshot.findInterfaceFromName("lo"), nullptr);
    // None of these are in the default table; "eth0.12" only appears after a VLAN is added and a
    // new snapshot is taken.
    for (const char* missing : {"eth9", "", "eth0.12", "eth0eth0eth0eth0x"})
        EXPECT_EQ(snapshot.findInterfaceFromName(missing), nullptr) << missing;
}

TEST_F(SimulatedInterfaces, ConfigureRecordsWhatItWouldApplyAndLaterSnapshotsShowIt)
{
    NetworkInterfaceConfigurations snapshot(_socket, true);
    // configure is given a copy, yet both the copy and the snapshot's own entry show the new
    // netmask and address below.
    NetworkInterfaceConfiguration base = *snapshot.findInterfaceFromName("eth0");
    snapshot.configure(base, "10.20.30.40", "255.255.255.0");

    auto applied = _table->getAppliedAddresses();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].interface, "eth0");
    EXPECT_EQ(applied[0].address, "10.20.30.40");
    EXPECT_EQ(applied[0].netmask, "255.255.255.0");
    EXPECT_EQ(dotted(base.getAddress()), "10.20.30.40");
    EXPECT_EQ(dotted(snapshot.findInterfaceFromName("eth0")->getNetmask()), "255.255.255.0");

    // A snapshot built afterwards reads the change back from the shared table.
    NetworkInterfaceConfigurations later(_socket, true);
    EXPECT_EQ(dotted(later.findInterfaceFromName("eth0")->getAddress()), "10.20.30.40");
    EXPECT_EQ(dotted(later.findInterfaceFromName("eth0")->getNetmask()), "255.255.255.0");
}

TEST_F(SimulatedInterfaces, MasksOfEveryLengthAreAccepted)
{
    NetworkInterfaceConfigurations snapshot(_socket, true);
    NetworkInterfaceConfiguration* eth0 = snapshot.findInterfaceFromName("eth0");
    // Contiguous masks of every length are accepted, from 0 bits up to all 32.
    for (const char* mask : {"0.0.0.0", "128.0.0.0", "255.255.255.0", "255.255.255.254", "255.255.255.255"})
        EXPECT_NO_THROW(snapshot.configure(*eth0, "192.168.1.10", mask)) << mask;
    // Each call is recorded, even for the same interface: five calls give five entries.
    EXPECT_EQ(_table->getAppliedAddresses().size(), 5u);
}

TEST_F(SimulatedInterfaces, TextsThatAreNotAddressesOrMasksAreRefusedAndNothingIsApplied)
{
    NetworkInterfaceConfigurations snapshot(_socket, true);
    NetworkInterfaceConfiguration* eth0 = snapshot.findInterfaceFromName("eth0");
    struct Case {
        const char* address;
        const char* mask;
    };
    // Refused cases: a three-part address, a part over 255, an empty text, an interface name, a
    // mask with a gap, a mask part over 255, a mask whose ones are at the low end, and a prefix
    // length written as a number.
    for (Case test : {Case{"192.168.1", "255.255.255.0"}, Case{"300.1.1.1", "255.255.255.0"}, Case{"", "255.255.255.0"},
                      Case{"eth0", "255.255.255.0"}, Case{"192.168.1.10", "255.0.255.0"},
                      Case{"192.168.1.10", "255.255.255.256"}, Case{"192.168.1.10", "0.0.0.255"},
                      Case{"192.168.1.10", "24"}}) {
        SCOPED_TRACE(std::string(test.address) + " " + test.mask);
        EXPECT_THROW(snapshot.configure(*eth0, test.address, test.mask), std::runtime_error);
    }
    // No refusal reaches the table, and the snapshot's address stays the default one.
    EXPECT_TRUE(_table->getAppliedAddresses().empty());
    EXPECT_EQ(dotted(eth0->getAddress()), "192.168.0.1");
}

TEST_F(SimulatedInterfaces, AVlanInterfaceIsAddedBroughtUpTakenDownAndRemoved)
{
    NetworkInterfaceConfigurations snapshot(_socket, true);
    NetworkInterfaceConfiguration base = *snapshot.findInterfaceFromName("eth0");
    EXPECT_EQ(base.configureVlan(_socket, 12, NetworkInterfaceConfiguration::VlanAction::Add), "eth0.12");
    // Adding the same VLAN twice gives the same name and does not throw.
    EXPECT_EQ(base.configureVlan(_socket, 12, NetworkInterfaceConfiguration::VlanAction::Add), "eth0.12");
    EXPECT_EQ(snapshot.findInterfaceFromName("eth0.12"), nullptr) << "a snapshot does not change by itself";

    NetworkInterfaceConfigurations withVlan(_socket, true);
    // The three interfaces are lo, eth0 and eth0.12.
    ASSERT_EQ(withVlan.getInterfaces().size(), 3u);
    NetworkInterfaceConfiguration vlan = *withVlan.findInterfaceFromName("eth0.12");
    EXPECT_TRUE(vlan.isVlan());
    EXPECT_EQ(vlan.getVlanId(), 12);
    EXPECT_EQ(vlan.getBaseName(), "eth0");
    EXPECT_EQ(vlan.getHarwareAddress(), base.getHarwareAddress());
    // A new VLAN interface starts down.
    EXPECT_FALSE(vlan.isUp());

    vlan.bringUp(_socket);
    EXPECT_TRUE(vlan.isUp());
    // bringUp and takeDown reach the table, as seen through fresh snapshots.
    EXPECT_TRUE(NetworkInterfaceConfigurations(_socket, true).findInterfaceFromName("eth0.12")->isUp());
    vlan.takeDown(_socket);
    EXPECT_FALSE(NetworkInterfaceConfigurations(_socket, true).findInterfaceFromName("eth0.12")->isUp());

    // Remove also works through the VLAN configuration itself; it still returns the name.
    EXPECT_EQ(vlan.configureVlan(_socket, 12, NetworkInterfaceConfiguration::VlanAction::Remove), "eth0.12");
    EXPECT_EQ(NetworkInterfaceConfigurations(_socket, true).findInterfaceFromName("eth0.12"), nullptr);
    EXPECT_NE(NetworkInterfaceConfigurations(_socket, true).findInterfaceFromName("eth0"), nullptr);
}

TEST_F(SimulatedInterfaces, RemovingThroughTheBaseOrWhatIsNotThereNeverThrows)
{
    LogCapture log;
    NetworkInterfaceConfigurations snapshot(_socket, true);
    NetworkInterfaceConfiguration base = *snapshot.findInterfaceFromName("eth0");
    base.configureVlan(_socket, 7, NetworkInterfaceConfiguration::VlanAction::Add);
    EXPECT_EQ(base.configureVlan(_socket, 7, NetworkInterfaceConfiguration::VlanAction::Remove), "eth0.7");
    EXPECT_EQ(NetworkInterfaceConfigurations(_socket, true).findInterfaceFromName("eth0.7"), nullptr);
    // Removing a VLAN that is gone logs a line and returns the name, without throwing.
    EXPECT_EQ(base.configureVlan(_socket, 7, NetworkInterfaceConfiguration::VlanAction::Remove), "eth0.7");
    EXPECT_TRUE(log.contains("NetworkInterfaceConfiguration::configureVlan no VLAN interface eth0.7 to remove\n"));
    EXPECT_NE(NetworkInterfaceConfigurations(_socket, true).findInterfaceFromName("eth0"), nullptr);
}

TEST_F(SimulatedInterfaces, VlanIdsAndNamesOutsideTheirLimitsAreRefused)
{
    // Interface names are limited by IFNAMSIZ (16 bytes with the terminator, so 15 characters).
    // "abcdefghijklm.9" has 15 characters and fits; "abcdefghijklm.10" has 16 and is refused.
    NetworkInterfaceDescription longName;
    longName.name = "abcdefghijklm";
    _table->addInterface(longName);
    NetworkInterfaceConfigurations snapshot(_socket, true);
    NetworkInterfaceConfiguration* eth0 = snapshot.findInterfaceFromName("eth0");
    // Ids outside 1 to 4094 throw for both actions, before any name is built.
    for (int vlanId : {-1, 0, 4095, 4096})
        for (auto action : {NetworkInterfaceConfiguration::VlanAction::Add, NetworkInterfaceConfiguration::VlanAction::Remove})
            EXPECT_THROW(eth0->configureVlan(_socket, vlanId, action), std::runtime_error) << vlanId;
    NetworkInterfaceConfiguration* longBase = snapshot.findInterfaceFromName("abcdefghijklm");
    ASSERT_NE(longBase, nullptr);
    EXPECT_NO_THROW(longBase->configureVlan(_socket, 9, NetworkInterfaceConfiguration::VlanAction::Add));
    EXPECT_THROW(longBase->configureVlan(_socket, 10, NetworkInterfaceConfiguration::VlanAction::Add), std::runtime_error);
    // The four interfaces are lo, eth0, the long base and its VLAN 9; the refused VLAN 10 left
    // nothing behind.
    EXPECT_EQ(NetworkInterfaceConfigurations(_socket, true).getInterfaces().size(), 4u);
}

TEST_F(SimulatedInterfaces, AHostInterfaceIsNeverConfiguredThroughATestModeSnapshot)
{
    NetworkInterfaceDescription host;
    host.name = "eth0";
    // This configuration is built straight from a description instead of through a test-mode
    // snapshot; configure must throw and record nothing.
    NetworkInterfaceConfiguration notSimulated(host, _table);
    NetworkInterfaceConfigurations snapshot(_socket, true);
    EXPECT_THROW(snapshot.configure(notSimulated, "10.0.0.1", "255.0.0.0"), std::runtime_error);
    EXPECT_TRUE(_table->getAppliedAddresses().empty());
}

}  // namespace

namespace {

// The environment wires the simulated eth0 to a host interface; "lo" exists in every namespace.
// Only read here: nothing is bound, nothing of lo changes.
class WiredInterfaces : public SimulatedInterfaces {
protected:
    // The wiring variable is cleared and the table reset, so later tests in the process see an
    // unwired eth0.
    void TearDown() override
    {
        unsetenv(SimulatedNetworkInterfaceBackend::_wiringVariable);
        _table->reset();
    }
    // The table reads the variable when it is reset, so the reset after setenv is what applies the
    // wiring.
    void wireTo(const char* name)
    {
        setenv(SimulatedNetworkInterfaceBackend::_wiringVariable, name, 1);
        _table->reset();
    }
};

TEST_F(WiredInterfaces, Eth0TakesTheNamedInterfacesIndexAndAddressAndItsVlansFollow)
{
    LogCapture log;
    wireTo("lo");
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "SimulatedNetworkInterfaceBackend eth0 is wired to lo\n"));
    NetworkInterfaceConfigurations snapshot(_socket, true);
    NetworkInterfaceConfiguration eth0 = *snapshot.findInterfaceFromName("eth0");
    EXPECT_TRUE(eth0.isSimulated());
    EXPECT_TRUE(eth0.isWired());
    EXPECT_EQ("lo", eth0.getWiredTo());
    EXPECT_EQ(int(if_nametoindex("lo")), eth0.getIndex());
    // eth0 takes lo's hardware address, which is all zeros.
    EXPECT_EQ((std::array<uint8_t, 6>{}), eth0.getHarwareAddress()) << "lo's own address is all zeros";
    EXPECT_FALSE(snapshot.findInterfaceFromName("lo")->isWired()) << "the simulated lo stays unwired";

    EXPECT_EQ("eth0.12", eth0.configureVlan(_socket, 12, NetworkInterfaceConfiguration::VlanAction::Add));
    NetworkInterfaceConfigurations after(_socket, true);
    const NetworkInterfaceConfiguration* vlan = after.findInterfaceFromName("eth0.12");
    ASSERT_NE(nullptr, vlan);
    EXPECT_TRUE(vlan->isWired());
    EXPECT_TRUE(vlan->isUserSpaceVlan()) << "the tag is put in and taken out in user space";
    // A user-space VLAN puts in and takes out the tag itself, so it sends and receives through the
    // same interface index as its base.
    EXPECT_EQ(eth0.getIndex(), vlan->getIndex());
    EXPECT_EQ(12, vlan->getVlanId());
}

TEST_F(WiredInterfaces, AnUnknownOrEmptyNameLeavesEth0Unwired)
{
    for (const char* name : {"zentar-none0", ""}) {
        LogCapture log;
        wireTo(name);
        NetworkInterfaceConfigurations snapshot(_socket, true);
        EXPECT_FALSE(snapshot.findInterfaceFromName("eth0")->isWired()) << name;
        // An unknown name is logged; an empty name is ignored without a log line.
        EXPECT_EQ(*name != 0, log.mentions("names no interface here: eth0 stays unwired")) << name;
    }
}

TEST_F(WiredInterfaces, OnlyTheEnvironmentWiresAnInterface)
{
    NetworkInterfaceDescription added;
    added.name = "eth1";
    added.wiredTo = "lo";
    // A wiredTo field in an added description has no effect; only the environment variable wires
    // eth0.
    _table->addInterface(added);
    NetworkInterfaceConfigurations snapshot(_socket, true);
    EXPECT_FALSE(snapshot.findInterfaceFromName("eth1")->isWired());
}

}  // namespace
