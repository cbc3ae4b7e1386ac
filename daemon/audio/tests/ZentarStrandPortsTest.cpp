/*
 * Tests the AES50 port-set register accessors on mapped shared memory with no port models
 * registered, so each register holds exactly what the test writes. The fixture builds an
 * AudioManager and a ZentarStrandPorts of 8 ports, maps 0x100 bytes at 0x60000000, and writes and
 * reads registers by byte offset. activeLow() builds a status register the way the tests expect
 * the FPGA to present it. Further tests check that both port-set classes create a paired port in
 * its own mapped section, and when a paired port's time of the partner's last state change moves.
 */
#include "daemon/audio/PairedStrandPort.h"
#include "daemon/audio/PairedStrandPorts.h"
#include "daemon/audio/ZentarStrandPorts.h"
#include "daemon/audio/tests/AudioTestSupport.h"
#include "framework/LogCapture.h"
#include "sim/PortModels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

using namespace AudioTestSupport;

namespace {

// An AES50 port set on plain shared memory: the registers hold what the test writes.
class ZentarStrandPortsRegisters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this, registered models could answer register accesses and the values written
        // would not read back unchanged.
        PortModels::unregisterModels();
        ports.map(0x60000000, 0x100);
    }
    // ASSERT_TRUE in a void helper returns only from the helper; the test goes on after a failed
    // write.
    void write(unsigned offset, unsigned value) { ASSERT_TRUE(ports.set(offset, value)); }
    unsigned read(unsigned offset)
    {
        unsigned value = 0;
        EXPECT_TRUE(ports.get(offset, value));
        return value;
    }

    Unit unit;
    AudioManager manager{*unit.switches, *unit.phys, AudioConfiguration::sampleRate96000, unit.routing, "PortSetOwner",
                         true};
    ZentarStrandPorts ports{manager, 8, true};
};

// A status register as the FPGA writes it: the good bits active low, with other bits above.
unsigned activeLow(unsigned audio, unsigned aux, unsigned upper)
{
    // Worked example: audio 0x05, aux 0xA0 and upper 0 give 0x5F00 | 0xFA = 0x5FFA. Each byte is
    // inverted and masked to 8 bits before the upper bits are ORed in.
    return upper | (~aux & 0xFFu) << 8 | (~audio & 0xFFu);
}

TEST_F(ZentarStrandPortsRegisters, SetAutoHuntReplacesTheGroupSetsTheEnableAndKeepsBits8To30)
{
    struct Case {
        unsigned before;
        uint32_t group;
        unsigned after;
    };
    // Bit 31 is always set, bits 8 to 30 are kept, and the low byte becomes the group. For
    // example, 0x7ABCDE12 with group 0x05 gives 0xFABCDE05, and 0x1A5 contributes only 0xA5.
    const Case cases[] = {
        {0x7ABCDE12, 0x05, 0xFABCDE05},
        {0xFFFFFFFF, 0x05, 0xFFFFFF05},
        {0x00000000, 0xFF, 0x800000FF},
        {0x70000080, 0x00, 0xF0000000},
        {0x12345678, 0x1A5, 0x923456A5},  // bits of the group above 7 are not the group's
    };
    for (const Case& c : cases) {
        write(ZentarStrandPorts::_syncControlRegister, c.before);
        AudioConfiguration configuration;
        configuration.Aes50SyncAutoHuntPortGroup = c.group;
        ports.setAutoHunt(configuration);
        // 0x38 is the sync control register written above, read back directly by offset.
        EXPECT_EQ(c.after, read(0x38)) << std::hex << c.before << " group " << c.group;
    }
}

TEST_F(ZentarStrandPortsRegisters, StatusBytesReadActiveLow)
{
    struct Case {
        unsigned localAudio, localAux, remoteAudio, remoteAux;
    };
    const Case cases[] = {
        {0x00, 0x00, 0x00, 0x00},
        {0xFF, 0xFF, 0xFF, 0xFF},
        {0x05, 0xA0, 0x81, 0x3C},
        {0x7E, 0x01, 0x10, 0xEF},
    };
    for (const Case& c : cases) {
        // Local status is at 0x0C and remote status at 0x30. The upper bits differ between the two
        // registers to show that they are masked off.
        write(0x0C, activeLow(c.localAudio, c.localAux, 0xFFFF0000));
        write(0x30, activeLow(c.remoteAudio, c.remoteAux, 0x00770000));
        EXPECT_EQ(c.localAudio, ports.localStrandAudioStatus());
        EXPECT_EQ(c.localAux, ports.localStrandAuxStatus());
        EXPECT_EQ(c.remoteAudio, ports.remoteStrandAudioStatus());
        EXPECT_EQ(c.remoteAux, ports.remoteStrandAuxStatus());
    }
}

TEST_F(ZentarStrandPortsRegisters, RemoteClockSourceMapsTheFpgaCodesAndReportsTheUnknownOnes)
{
    struct Case {
        unsigned code;
        int clockSource;
        bool unknown;
    };
    // Codes 0, 1 and 2 map to themselves and 4 maps to 3. Codes 3, 5, 6 and 7 give 0 and log one
    // error each.
    const Case cases[] = {
        {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 0, true},
        {4, 3, false}, {5, 0, true},  {6, 0, true},  {7, 0, true},
    };
    for (const Case& c : cases) {
        // Every bit around the field set: only bits 20 to 22 may count.
        write(0x30, ~(7u << 20) | c.code << 20);
        // Capturing per case keeps the line count to what a single call logged.
        LogCapture log;
        EXPECT_EQ(c.clockSource, ports.getRemoteClockSource()) << "code " << c.code;
        std::string line =
            "ZentarStrandPorts::getRemoteClockSource() Unknown remote clock source " + std::to_string(c.code) + "\n";
        EXPECT_EQ(c.unknown, log.contains(SystemLogInterface::Error, line)) << "code " << c.code;
        EXPECT_EQ(c.unknown ? 1u : 0u, log.lines().size()) << "code " << c.code;
    }
}

TEST_F(ZentarStrandPortsRegisters, SyncPortsAreThreeBitFields)
{
    for (unsigned port = 0; port < 8; ++port) {
        // The remote sync port is in bits 16 to 18 of 0x30 and the local one in bits 28 to 30 of
        // 0x38; all surrounding bits are set.
        write(0x30, ~(7u << 16) | port << 16);
        write(0x38, ~(7u << 28) | port << 28);
        EXPECT_EQ(port, ports.getRemoteSyncPort());
        EXPECT_EQ(port, ports.getLocalSyncPort());
    }
}

TEST_F(ZentarStrandPortsRegisters, TheSyncPortIsGoodWhenThePartnerHasAudioOnIt)
{
    struct Case {
        unsigned localSyncPort;
        unsigned remoteAudio;
        bool good;
    };
    // Good when the partner's audio bit for the local sync port is set. For example, port 5 with
    // 0x20 (bit 5) is good and with 0xDF it is not.
    const Case cases[] = {
        {0, 0x01, true}, {0, 0xFE, false}, {5, 0x20, true}, {5, 0xDF, false}, {7, 0x80, true}, {3, 0x00, false},
    };
    for (const Case& c : cases) {
        // Bit 31 is set as setAutoHunt leaves it, with the port in bits 28 to 30.
        write(0x38, c.localSyncPort << 28 | 0x80000000u);
        write(0x30, activeLow(c.remoteAudio, 0, 0));
        // The local status says the opposite: only the partner's may count.
        write(0x0C, activeLow(~c.remoteAudio, ~c.remoteAudio, 0));
        EXPECT_EQ(c.good, ports.synchronisationPortAudioLinkIsGood())
            << "sync port " << c.localSyncPort << " remote audio " << std::hex << c.remoteAudio;
    }
}

TEST_F(ZentarStrandPortsRegisters, BothAes50PortSetClassesMakePairedPortsInSectionsOfTheirOwn)
{
    struct SetClass {
        const char* name;
        std::function<std::unique_ptr<StrandPorts>(AudioManager&)> make;
    };
    const SetClass classes[] = {
        {"PairedStrandPorts", [](AudioManager& owner) { return std::make_unique<PairedStrandPorts>(owner, 8, true); }},
        {"ZentarStrandPorts", [](AudioManager& owner) { return std::make_unique<ZentarStrandPorts>(owner, 8, true); }},
    };
    // The fixture's mapping is released so that each set below can map the same range itself.
    ports.unMap();
    ManagedSwitchPorts switchPorts{{0, unit.switches->getPort(0, 11)}};
    Phys phys{{3, unit.phys->getPhy(3)}};
    ASSERT_NE(nullptr, switchPorts.at(0));
    ASSERT_NE(nullptr, phys.at(3));
    for (const SetClass& setClass : classes) {
        SCOPED_TRACE(setClass.name);
        std::unique_ptr<StrandPorts> set = setClass.make(manager);
        set->map(0x60000000, 0x100);
        LogCapture log;
        // Port id 3 gets its own 0x40-byte section at 0x60001300 and inherits the set's 48000 rate
        // and test mode.
        set->createAudioPort(AudioConfiguration::sampleRate48000, switchPorts, phys, 3, 0x60001300, 0x40);

        auto* port = dynamic_cast<PairedStrandPort*>(set->getPort(3));
        ASSERT_NE(nullptr, port);
        EXPECT_EQ("PAIR_STRAND_3", port->getName());
        EXPECT_EQ(3u, port->getHardwareId());
        EXPECT_EQ(AudioConfiguration::sampleRate48000, port->getSampleRate());
        EXPECT_EQ(switchPorts, port->getManagedSwitchPorts());
        EXPECT_EQ(phys, port->getPhys());
        EXPECT_TRUE(port->isTestMode());
        const MappedSection& section = port->getSection();
        EXPECT_EQ("PAIR_STRAND_3_ACCESS", section.getName());
        EXPECT_EQ(0x60001300u, section.getPhysicalAddress());
        ASSERT_TRUE(section.isMapped());
        EXPECT_TRUE(section.isTestMode());

        // Both classes log with the PairedStrandPorts prefix, and the expected line is built from
        // the section's actual mapped address.
        char expected[160];
        std::snprintf(expected, sizeof(expected), "PairedStrandPorts::createAudioPort %s mapped address %p -> %p\n",
                      "PAIR_STRAND_3_ACCESS", reinterpret_cast<void*>(std::uintptr_t(0x60001300)),
                      section.getMappedAddress());
        EXPECT_TRUE(log.contains(SystemLogInterface::Information, expected)) << expected;
        EXPECT_FALSE(port->isRemoteDataLinkGood());
        EXPECT_FALSE(port->isRemoteAudioLinkGood());
        // A new port has no remote state yet: both links are false and the change time is -1.
        EXPECT_EQ(-1, port->getTimeOfPatrnerLastStateChange());
    }
}

// A paired port on the test's clock.
class ClockedPairedStrandPort : public PairedStrandPort {
public:
    using PairedStrandPort::PairedStrandPort;
    // Set by the test before each call; now() returns it so that change times are exact.
    std::time_t clock = 0;

protected:
    std::time_t now() const override { return clock; }
};

// The partner's per-port record, as the signalling packet carries it.
struct PartnerPortStatus {
    unsigned char octet;
    unsigned char reserved[3];
    uint32_t clockRate;
    unsigned char dataLinkGood;
    unsigned char audioLinkGood;
};

TEST_F(ZentarStrandPortsRegisters, ThePartnersStateChangeTimeMovesOnlyWhenAStateChanges)
{
    ShmName name("zentarAudioPairedPort");
    auto section = std::make_unique<MappedSection>(name, application(), true);
    section->map(0x60001000, 0x40);
    ClockedPairedStrandPort port(ports, "PAIR_STRAND_0", AudioConfiguration::sampleRate96000, {}, {}, 0,
                                 std::move(section), true);
    struct Step {
        bool data, audio;
        std::time_t clock, changed;
    };
    // Repeating the initial state records no change, so the time stays -1. Any change in data or
    // audio takes the current clock. Repeating a state keeps the earlier time, as at 300 and 700.
    const Step steps[] = {
        {false, false, 100, -1},  // as initially: no change, not even the first time
        {true, false, 200, 200},  {true, false, 300, 200}, {true, true, 400, 400},
        {false, true, 500, 500},  {false, false, 600, 600}, {false, false, 700, 600},
    };
    for (const Step& step : steps) {
        port.clock = step.clock;
        port.setRemoteStatus(step.data, step.audio);
        EXPECT_EQ(step.data, port.isRemoteDataLinkGood()) << "at " << step.clock;
        EXPECT_EQ(step.audio, port.isRemoteAudioLinkGood()) << "at " << step.clock;
        EXPECT_EQ(step.changed, port.getTimeOfPatrnerLastStateChange()) << "at " << step.clock;
    }

    // The record overload takes both flags from the fields: data 0 and audio 1 differ from the
    // last state, so the change time becomes 800.
    PartnerPortStatus status{};
    status.audioLinkGood = 1;
    port.clock = 800;
    port.setRemoteStatus(status);
    EXPECT_FALSE(port.isRemoteDataLinkGood());
    EXPECT_TRUE(port.isRemoteAudioLinkGood());
    EXPECT_EQ(800, port.getTimeOfPatrnerLastStateChange());
}

}  // namespace
