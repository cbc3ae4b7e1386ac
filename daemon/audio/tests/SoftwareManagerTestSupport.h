/*
 * Builds software-controlled audio managers that run on the simulator under a test's control. The
 * test sets a clock atomic, and replacement port sets read their link and button times from it.
 * Outgoing signalling packets are decoded into a locked list instead of being sent, unless capture
 * is turned off. Tests drive the manager themselves: tick() posts the AES50 I/O event and
 * receive() injects a framed packet, and each then waits for the manager's pending events. The
 * gtest fixture creates the unit, the CPU interface and the manager in that order and releases
 * them in reverse, since the later ones refer to the earlier.
 */
#pragma once

#include "daemon/audio/AesSignellingPacket.h"
#include "daemon/audio/HuntingManager.h"
#include "daemon/audio/PairedStrandPort.h"
#include "daemon/audio/PairedStrandPorts.h"
#include "daemon/audio/ZentarAudioManagerSoftwareControlled.h"
#include "daemon/audio/tests/AudioTestSupport.h"
#include "daemon/core/CpuEthernetInterface.h"
#include "framework/LogCapture.h"
#include "sim/Simulator.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace SoftwareManagerTestSupport {

using AudioTestSupport::Unit;

// The AES50 port set on the test's clock (the ports' link times).
class ClockedPairedStrandPorts : public PairedStrandPorts {
public:
    // Only a reference to the clock is kept, so the atomic must outlive this port set; the test
    // manager passes its own member.
    ClockedPairedStrandPorts(AudioManager& manager, unsigned count, const std::atomic<double>& clock)
        : PairedStrandPorts(manager, count, true), _clock(clock)
    {
    }
    // Rounds the fractional test clock down to whole seconds: 1000.9 reads as 1000, so link times
    // move only when a test crosses a second boundary.
    time_t now() const override { return static_cast<time_t>(std::floor(_clock.load())); }

private:
    const std::atomic<double>& _clock;
};

// A signalling frame as the tunnel hands it over: broadcast from 02:00:00:00:00:01.
inline std::vector<unsigned char> frameOf(const AesSignellingPacket& packet, unsigned lengthField = 128)
{
    // All 14 header bytes start as 0xFF, so the six destination bytes stay all-ones once the
    // source and length overwrite the rest.
    std::vector<unsigned char> frame(14, 0xFF);
    const unsigned char source[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(frame.data() + 6, source, 6);
    // The length goes big-endian into bytes 12 and 13: the default 128 gives 0x00 then 0x80, and
    // bits above 16 are dropped.
    frame[12] = static_cast<unsigned char>(lengthField >> 8);
    frame[13] = static_cast<unsigned char>(lengthField);
    // The encoded packet follows the header directly, so the frame is 14 bytes plus the encoded
    // size.
    AesSignellingPacket::Bytes bytes = packet.encode();
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    return frame;
}

// The software-controlled manager in test mode: the test's monotonic clock, sends captured (or,
// when asked, through the unbound tunnel), timers only when asked: tests post the events.
class SoftwareTestManager : public ZentarAudioManagerSoftwareControlled {
public:
    // The manager always runs at 96 kHz. By default reflection is on, sends are captured and no
    // timers run.
    SoftwareTestManager(Unit& unit, CpuEthernetInterface& cpu, Lcd* display, bool reflection = true,
                        bool captureSends = true, bool runTimers = false)
        : ZentarAudioManagerSoftwareControlled(*unit.switches, *unit.phys, cpu, AudioConfiguration::sampleRate96000,
                                               display, unit.routing, reflection, true),
          _captureSends(captureSends), _runTimers(runTimers)
    {
    }
    // Stopping here, in the derived destructor, ends the manager's work before this class's
    // members are destroyed: the sent list, its mutex and the clocks used by the overrides.
    ~SoftwareTestManager() override { stopAll(); }

    // Posts the AES50 I/O event once per tick, then waits for all of them to be handled. It
    // returns false when the wait with limit 10 runs out.
    bool tick(unsigned times = 1)
    {
        for (unsigned time = 0; time < times; ++time)
            getAes50IoEvent().post();
        return waitForPendingEvents(10);
    }
    // Wraps the packet in a frame exactly as the tunnel would and feeds it through the manager's
    // receive path, then waits like tick().
    bool receive(const AesSignellingPacket& packet, unsigned lengthField = 128)
    {
        std::vector<unsigned char> frame = frameOf(packet, lengthField);
        generateAesSignellingPacketReceivedEvent(frame.data(), static_cast<unsigned>(frame.size()));
        return waitForPendingEvents(10);
    }
    // Returns a copy taken under the lock, so a test can inspect it while the manager thread may
    // still append.
    std::vector<AesSignellingPacket> sent() const
    {
        std::lock_guard<std::mutex> lock(_sentMutex);
        return _sent;
    }
    void clearSent()
    {
        std::lock_guard<std::mutex> lock(_sentMutex);
        _sent.clear();
    }
    // Looks in the first AES50 set only. at(0) throws when there is no set, and the reference
    // dynamic_cast throws std::bad_cast if the port is not a PairedStrandPort.
    PairedStrandPort& port(unsigned id) const
    {
        return dynamic_cast<PairedStrandPort&>(*getStrandPorts().at(0)->getPort(id));
    }

    using ZentarAudioManagerSoftwareControlled::getAes50IoEvent;
    using ZentarAudioManagerSoftwareControlled::getPollResetButtonEvent;

    // Both clocks start at 1000. clock feeds now() and the AES50 ports, which floor it to seconds;
    // buttonClock feeds the snake port set.
    std::atomic<double> clock{1000};
    std::atomic<std::time_t> buttonClock{1000};

protected:
    std::unique_ptr<TorusPorts> createTorusPorts(unsigned count) override
    {
        return std::make_unique<AudioTestSupport::ClockedTorusPorts>(*this, count, buttonClock);
    }
    std::unique_ptr<StrandPorts> createStrandPorts(unsigned count) override
    {
        return std::make_unique<ClockedPairedStrandPorts>(*this, count, clock);
    }
    // With _runTimers false no periodic event is ever scheduled, so nothing happens between the
    // test's own posts.
    void startTimers() override
    {
        if (_runTimers)
            ZentarAudioManagerSoftwareControlled::startTimers();
    }
    double now() const override { return clock; }
    // Captured bytes are decoded back into packets, so tests compare fields rather than raw bytes.
    void sendAesSignellingPacket(const AesSignellingPacket::Bytes& bytes) override
    {
        if (!_captureSends) {
            ZentarAudioManagerSoftwareControlled::sendAesSignellingPacket(bytes);
            return;
        }
        std::lock_guard<std::mutex> lock(_sentMutex);
        _sent.push_back(AesSignellingPacket::decode(bytes.data()));
    }

private:
    bool _captureSends;
    bool _runTimers;
    // Mutable so that the const sent() can lock it.
    mutable std::mutex _sentMutex;
    std::vector<AesSignellingPacket> _sent;
};

namespace portReg = Aes50PortRegisters;
namespace snakeReg = SnakePortSetRegisters;

// Only the sequence, clock source and sample rate are set; every other field keeps the packet's
// default.
inline AesSignellingPacket partner(uint32_t sequence, int32_t clockSource = AudioConfiguration::internal)
{
    AesSignellingPacket packet;
    packet.sequence = sequence;
    packet.clockSource = clockSource;
    packet.sampleRate = 96000;
    return packet;
}

// Reads the simulated FPGA's control register for the port, not the manager's own view.
inline bool portEnabled(unsigned port)
{
    return AudioTestSupport::simulated().portControl[port] & portReg::controlEnable;
}
inline bool portMuted(unsigned port) { return AudioTestSupport::simulated().portControl[port] & portReg::controlMute; }

// The unit's routing description on the simulator, an unbound CPU interface, a display behind
// the simulated controller and software-controlled managers started on them.
class SoftwareManagerOnTheSimulator : public ::testing::Test {
protected:
    // Models are registered and the FPGA state reset before the Unit is built. The CPU interface
    // is then created on the unit's switches.
    void SetUp() override
    {
        Simulator::registerModels();
        AudioTestSupport::resetSimulatedFpga();
        unit = std::make_unique<Unit>();
        cpu = std::make_unique<CpuEthernetInterface>(*unit->switches);
    }
    // Released in reverse order of creation: the manager refers to the CPU interface and the unit,
    // and the CPU interface to the unit's switches.
    void TearDown() override
    {
        manager.reset();
        cpu.reset();
        unit.reset();
        Simulator::unregisterModels();
    }
    // The previous manager is destroyed first, so at most one manager runs on the simulated
    // hardware at a time.
    SoftwareTestManager& start(const AudioConfiguration& configuration, bool reflection = true,
                               bool captureSends = true)
    {
        manager.reset();
        manager = std::make_unique<SoftwareTestManager>(*unit, *cpu, display.get(), reflection, captureSends);
        manager->start(configuration);
        EXPECT_TRUE(manager->waitForPendingEvents(10));
        return *manager;
    }
    // The snake good and stable, as the manager has seen it: audio sync, then stable.
    void snakeUp()
    {
        // The ASSERTs in this void helper only return from the helper; the calling test keeps
        // running unless it checks for a fatal failure.
        AudioTestSupport::simulate([](PortSimState::Fpga& fpga) { fpga.snakeGood = fpga.snakeStable = 1; });
        ASSERT_TRUE(manager->tick(2));
        ASSERT_TRUE(manager->snakeStable());
    }
    void receive(const AesSignellingPacket& packet) { ASSERT_TRUE(manager->receive(packet)); }
    std::string statusLine() const { return display.row(1); }
    // Polls until the hunting manager's current state id equals the given one, returning false if
    // it never does within eventually's limit.
    bool huntingReaches(int state)
    {
        return AudioTestSupport::eventually([&] { return manager->getHuntingManager().currentStateId() == state; });
    }

    LogCapture log;
    AudioTestSupport::SimulatedDisplay display;
    std::unique_ptr<Unit> unit;
    std::unique_ptr<CpuEthernetInterface> cpu;
    std::unique_ptr<SoftwareTestManager> manager;
};

}  // namespace SoftwareManagerTestSupport
