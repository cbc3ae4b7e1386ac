/*
 * Tests SwitchManager and PhyManager against routing descriptions: a small fixture, the unit's
 * routing.xml and default_routing.xml, schema-edited copies of the unit file, and hand-written
 * descriptions that skip the schema. They check the chips, port types and settings built from a
 * description, and lookups that give null for what does not exist. They also check the id and key
 * order of VLAN memberships and the signalling VLAN the CPU interface picks. Finally, they check
 * that a refused description throws a std::runtime_error whose message names the manager, the file
 * and the element path.
 */
#include "switch/MarvellSwitch.h"
#include "switch/PhyManager.h"
#include "switch/SwitchManager.h"
#include "switch/VitesseSwitch.h"
#include "switch/tests/SwitchTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace SwitchTestSupport;

namespace {

// The walk the CPU interface makes: the first VLAN of the CPU port, in id order, that carries
// AES signalling and has a member facing the snake.
const Vlan* signallingVlan(const SwitchManager& manager)
{
    for (const auto& [id, cpuMembership] : manager.getCpuPort().getVlans()) {
        const Vlan& vlan = cpuMembership->getVlan();
        // Only aesSignalling counts; a VLAN of another type is skipped even when it has a snake
        // member.
        if (vlan.getType() != Vlan::aesSignalling)
            continue;
        for (const auto& [key, member] : vlan.getVlanPorts()) {
            // A VLAN qualifies once any one member, on any switch, is a snake port.
            if (member->getSwitchPort().getType() == ManagedSwitchPort::snake)
                return &vlan;
        }
    }
    return nullptr;
}

class SmallDescription : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so routing is loaded before the manager that
    // keeps a reference to it is built.
    std::unique_ptr<Xml> routing = load(fixtures(), "small.xml", "../../../../etc/routing.xsd");
    SwitchManager manager{application(), *routing, true, true};
};

TEST_F(SmallDescription, BuildsTheChipsWithTheirPortsAndTypes)
{
    ASSERT_EQ(2u, manager.getSwitches().size());
    // getSwitch looks up by switch id; in small.xml, id 2 is a Marvell chip and id 0 a Vitesse
    // chip.
    auto* marvell = dynamic_cast<MarvellSwitch*>(manager.getSwitch(2));
    auto* vitesse = dynamic_cast<VitesseSwitch*>(manager.getSwitch(0));
    ASSERT_NE(nullptr, marvell);
    ASSERT_NE(nullptr, vitesse);
    EXPECT_EQ(4u, marvell->getNumberOfPorts());
    EXPECT_EQ(3u, vitesse->getNumberOfPorts());
    EXPECT_EQ(ManagedSwitchPort::ethernet, marvell->getPort(0)->getType());
    EXPECT_EQ(ManagedSwitchPort::snake, marvell->getPort(1)->getType());
    EXPECT_EQ(ManagedSwitchPort::unused, marvell->getPort(2)->getType());
    EXPECT_EQ(ManagedSwitchPort::aes50, vitesse->getPort(2)->getType());
    EXPECT_TRUE(vitesse->getPort(2)->facesPhy());
    EXPECT_FALSE(marvell->getPort(0)->facesPhy());

    // A port described with settings carries them as a filled optional; port 1, described without
    // any, has an empty one.
    const auto& settings = marvell->getPort(0)->getSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(unsigned(ManagedSwitchPort::speed10), settings->speed);
    EXPECT_EQ(unsigned(ManagedSwitchPort::halfDuplex), settings->duplex);
    EXPECT_FALSE(settings->flowControl);
    EXPECT_FALSE(settings->link);
    EXPECT_FALSE(marvell->getPort(1)->getSettings().has_value());
}

TEST_F(SmallDescription, RefusesPortsAndVlansThatDoNotExist)
{
    EXPECT_EQ(nullptr, manager.getSwitch(1));
    // Port 4 on a four-port switch is one past the end, and there is no switch 5; both lookups
    // give null rather than throwing.
    EXPECT_EQ(nullptr, manager.getPort(2, 4));
    EXPECT_EQ(nullptr, manager.getPort(5, 0));
    EXPECT_EQ(nullptr, manager.getSwitch(2)->getPort(4));
    EXPECT_EQ(nullptr, manager.getVlan(4));
    EXPECT_NE(nullptr, manager.getVlan(9));
}

TEST_F(SmallDescription, CpuPortKnowsItsVlansInIdOrderAndEachVlanItsMembers)
{
    ManagedSwitchPort& cpu = manager.getCpuPort();
    EXPECT_EQ(ManagedSwitchPort::cpu, cpu.getType());
    EXPECT_EQ(3u, cpu.getNumber());
    std::vector<unsigned> ids;
    // Each entry's key is its VLAN's id and points back at this port; the expected 2, 3, 7 shows
    // that iteration runs in ascending id.
    for (const auto& [id, membership] : cpu.getVlans()) {
        EXPECT_EQ(id, membership->getVlan().getId());
        EXPECT_EQ(&cpu, &membership->getSwitchPort());
        ids.push_back(id);
    }
    EXPECT_EQ((std::vector<unsigned>{2, 3, 7}), ids);

    const Vlan* general = manager.getVlan(2);
    EXPECT_EQ(Vlan::general, general->getType());
    std::vector<VlanPort::Key> keys;
    for (const auto& [key, member] : general->getVlanPorts())
        keys.push_back(key);
    // Switch 0's port comes first although the description lists it last.
    EXPECT_EQ((std::vector<VlanPort::Key>{{0, 2}, {2, 1}, {2, 3}}), keys);
    EXPECT_EQ(VlanPort::untagged, general->getVlanPorts().at({0, 2})->getEgress());
    EXPECT_EQ(VlanPort::unmodified, general->getVlanPorts().at({2, 1})->getEgress());
}

TEST_F(SmallDescription, TheSignallingVlanIsTheLowestOfTypeTwoReachingTheSnake)
{
    // VLAN 2 is general, so 3, the next id on the CPU port, is the first to qualify.
    const Vlan* found = signallingVlan(manager);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(3u, found->getId());
}

TEST(UnitRouting, BothCopiesDescribeTheUnitTheToolsExpect)
{
    // Both copies must build the same unit: an 11-port Marvell, a 24-port Vitesse whose ports 8 to
    // 15 face PHYs, signalling on VLAN 12, and eight PHYs at addresses 8 to 15 with the same
    // one-register setup.
    for (const char* file : {"routing.xml", "default_routing.xml"}) {
        SCOPED_TRACE(file);
        auto routing = load(unitEtc(), file, "routing.xsd");
        SwitchManager manager(application(), *routing, true, true);
        auto* marvell = dynamic_cast<MarvellSwitch*>(manager.getSwitch(2));
        auto* vitesse = dynamic_cast<VitesseSwitch*>(manager.getSwitch(0));
        ASSERT_NE(nullptr, marvell);
        ASSERT_NE(nullptr, vitesse);
        EXPECT_EQ(11u, marvell->getNumberOfPorts());
        EXPECT_EQ(24u, vitesse->getNumberOfPorts());
        EXPECT_EQ(ManagedSwitchPort::cpu, manager.getCpuPort().getType());
        const Vlan* signalling = signallingVlan(manager);
        ASSERT_NE(nullptr, signalling);
        EXPECT_EQ(12u, signalling->getId());
        for (unsigned port = 8; port <= 15; ++port)
            EXPECT_TRUE(vitesse->getPort(port)->facesPhy()) << port;

        PhyManager phys(application(), *routing, true);
        ASSERT_EQ(8u, phys.getPhys().size());
        for (unsigned id = 0; id < 8; ++id) {
            Phy* phy = phys.getPhy(id);
            ASSERT_NE(nullptr, phy);
            // PHY id n sits at address 8 + n, so id 0 is at 8 and id 7 at 15.
            EXPECT_EQ(8 + id, phy->getAddress());
            EXPECT_EQ((Phy::RegisterValues{{24, 0xA342}}), phy->getSetup());
        }
        // Ids run 0 to 7; 8 is one past them and gives null.
        EXPECT_EQ(nullptr, phys.getPhy(8));
    }
}

TEST(UnitRouting, TheSchemaRefusesAnUnknownChipAndAPortSetWithoutAnAddress)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    const std::vector<Case> cases = {
        {"unknown chip", "chip=\"VSC7390\"", "chip=\"VSC7391\""},
        {"port set without address", "<strandPorts address=\"0x60000000\" ", "<strandPorts "},
        {"port type 6", "type=\"4\"", "type=\"6\""},
        {"VLAN above 4095", "vlan id=\"20\"", "vlan id=\"4096\""},
    };
    std::ifstream in(unitEtc() + "/routing.xml");
    std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each case replaces the first occurrence of one text in the unit file and validates the
    // result; a case whose text is not found fails instead of passing silently.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = unit;
        size_t at = text.find(c.from);
        ASSERT_NE(std::string::npos, at);
        text.replace(at, c.from.size(), c.to);
        // For each case, a fresh temporary directory holds the edited file beside a copy of the
        // schema, because validate is given that directory to read from; the directory is removed
        // afterwards.
        char pattern[] = "/tmp/switch_tests.XXXXXX";
        std::string directory = mkdtemp(pattern);
        std::ofstream(directory + "/routing.xml") << text;
        std::ifstream schema(unitEtc() + "/routing.xsd");
        std::ofstream(directory + "/routing.xsd") << schema.rdbuf();
        Xml xml("routing.xml", "routing.xsd");
        EXPECT_FALSE(xml.validate(directory));
        unlink((directory + "/routing.xml").c_str());
        unlink((directory + "/routing.xsd").c_str());
        rmdir(directory.c_str());
    }
}

// Descriptions the schema would refuse still reach the manager's own checks.
TEST(BadDescriptions, AreRefusedNamingTheFileAndTheElement)
{
    const std::string head = "<routing><switches>";
    const std::string chips = "<switch id=\"2\" chip=\"88E6096\" ports=\"4\"><port number=\"3\" type=\"4\"/></switch>";
    // head, chips and cpu are the pieces most cases reuse, each case changing or dropping one of
    // them.
    const std::string cpu = "</switches><cpuPort switch=\"2\" port=\"3\"/>";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // The element paths carry an index only where siblings share a name: switch[1] is the first of
    // two switch elements and member[2] the second member.
    const std::vector<Case> cases = {
        {"unknown chip", head + "<switch id=\"1\" chip=\"RTL8366\" ports=\"4\"/>" + chips + cpu + "</routing>",
         "/routing/switches/switch[1]: unknown chip \"RTL8366\""},
        {"more ports than the chip", head + "<switch id=\"2\" chip=\"88E6096\" ports=\"12\"/>" + cpu + "</routing>",
         "/routing/switches/switch: ManagedSwitch::ManagedSwitch 88E6096 has 11 ports, not 12"},
        {"port beyond the switch",
         head + "<switch id=\"2\" chip=\"88E6096\" ports=\"4\"><port number=\"4\" type=\"1\"/></switch>" + cpu +
             "</routing>",
         "/routing/switches/switch/port: switch 2 has no port 4"},
        {"no CPU port", head + chips + "</switches></routing>", "/routing: needs exactly one cpuPort element"},
        {"CPU port on a missing switch", head + chips + "</switches><cpuPort switch=\"7\" port=\"3\"/></routing>",
         "/routing/cpuPort: no port 3 on switch 7"},
        {"member on a missing port",
         head + chips + cpu + "<vlans><vlan id=\"5\" type=\"1\"><member switch=\"2\" port=\"9\"/></vlan></vlans></routing>",
         "/routing/vlans/vlan/member: no port 9 on switch 2"},
        {"VLAN id out of range", head + chips + cpu + "<vlans><vlan id=\"4096\" type=\"1\"/></vlans></routing>",
         "/routing/vlans/vlan: VLAN id 4096 is above 4095"},
        {"switch id not a number", head + "<switch id=\"two\" chip=\"88E6096\" ports=\"4\"/>" + cpu + "</routing>",
         "/routing/switches/switch: attribute id=\"two\" is not a number"},
        {"a member twice",
         head + chips + cpu +
             "<vlans><vlan id=\"5\" type=\"1\"><member switch=\"2\" port=\"3\"/><member switch=\"2\" port=\"3\"/>"
             "</vlan></vlans></routing>",
         "/routing/vlans/vlan/member[2]: port is a member twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDescription description(c.text);
        auto routing = description.load();
        try {
            SwitchManager manager(application(), *routing, true, true);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            std::string text = error.what();
            // Every message begins with the manager, the method and the file name; the element
            // path and the reason, matched anywhere after that, follow.
            EXPECT_EQ(0u, text.find("SwitchManager::SwitchManager routing.xml ")) << text;
            EXPECT_NE(std::string::npos, text.find(c.message)) << text;
        }
    }
}

TEST(BadDescriptions, APhyOnASwitchThatIsNotDescribedIsRefused)
{
    ScratchDescription description(
        "<routing><switches><switch id=\"0\" chip=\"VSC7390\" ports=\"4\"/></switches>"
        "<phys><phy id=\"0\" switch=\"3\" address=\"8\"/></phys></routing>");
    auto routing = description.load();
    try {
        PhyManager phys(application(), *routing, true);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // The PhyManager checks its phy elements against the described switches on its own, so a
        // PHY on switch 3 is refused without any SwitchManager being built.
        EXPECT_STREQ("PhyManager::PhyManager routing.xml /routing/phys/phy: no switch 3", error.what());
    }
}

TEST(BadDescriptions, AnEmptyDescriptionIsRefused)
{
    // An Xml never validated against a directory still reaches the constructor, which throws
    // instead of building an empty manager.
    Xml empty("routing.xml", "routing.xsd");
    EXPECT_THROW(SwitchManager(application(), empty, true, true), std::runtime_error);
}

}  // namespace
