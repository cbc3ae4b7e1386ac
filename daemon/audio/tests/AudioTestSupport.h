#pragma once

#include "daemon/audio/ZentarAudioManagerFpgaControlled.h"
#include "daemon/audio/ZentarTorusPorts.h"
#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "libLcd/Lcd.h"
#include "libhwmap/RegisterModels.h"
#include "libhwmap/tests/support/ShmName.h"
#include "ports/FpgaRegisters.h"
#include "ports/tests/support/PortsTestSupport.h"
#include "sim/Hd44780Model.h"
#include "sim/LcdPanel.h"
#include "sim/PortSimState.h"
#include "switch/PhyManager.h"
#include "switch/SwitchManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace AudioTestSupport {

using PortsTestSupport::application;
using PortsTestSupport::Unit;
using PortsTestSupport::unitEtc;

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The unit's routing description with one text replaced, in a scratch directory.
struct ScratchRouting : PortsTestSupport::ScratchCopy {
    ScratchRouting(const std::string& from, const std::string& to)
        : ScratchCopy(unitEtc() + "/routing.xml", from, to, unitEtc() + "/routing.xsd")
    {
    }
};

// Changes the simulated FPGA's state as unitsim would.
inline void simulate(const std::function<void(PortSimState::Fpga&)>& change)
{
    std::lock_guard<std::mutex> lock(PortSimState::mutex());
    change(PortSimState::instance().fpga);
}

inline PortSimState::Fpga simulated()
{
    std::lock_guard<std::mutex> lock(PortSimState::mutex());
    return PortSimState::instance().fpga;
}

inline void resetSimulatedFpga()
{
    std::lock_guard<std::mutex> lock(PortSimState::mutex());
    PortSimState::instance().reset();
}

// A snake port set on the test's clock.
class ClockedTorusPorts : public ZentarTorusPorts {
public:
    ClockedTorusPorts(AudioManager& manager, unsigned count, const std::atomic<std::time_t>& clock)
        : ZentarTorusPorts(manager, count, true), _clock(clock)
    {
    }

protected:
    std::time_t now() const override { return _clock; }

private:
    const std::atomic<std::time_t>& _clock;
};

// An Lcd for which every refresh falls in a new second, so that the panel always shows the
// rows; behind the simulated controller under a name of its own.
class SimulatedDisplay {
public:
    SimulatedDisplay() : _name("zentarAudioLcd")
    {
        RegisterModels::add(_name, Hd44780Model::create);
        _lcd = std::make_unique<EverySecondLcd>(_name);
        _lcd->map(0x60003000, 8);
    }
    ~SimulatedDisplay()
    {
        _lcd.reset();
        RegisterModels::remove(_name);
    }
    Lcd* get() { return _lcd.get(); }
    // The visible part of the row as the manager wrote it.
    std::string row(unsigned row) const { return std::string(_lcd->getLine(row), Lcd::_visibleWidth); }
    // The row as the simulated panel shows it.
    std::string panelRow(unsigned row) const { return LcdPanel(*_lcd).getRow(row); }

private:
    class EverySecondLcd : public Lcd {
    public:
        explicit EverySecondLcd(const std::string& name) : Lcd(application(), true, name) {}

    protected:
        std::time_t now() const override { return ++_second; }

    private:
        mutable std::atomic<std::time_t> _second{0};
    };

    ShmName _name;
    std::unique_ptr<Lcd> _lcd;
};

// The FPGA-controlled manager in test mode, with the test's clock on its reset button, instant
// pauses and, unless asked for, no timers: the test posts the poll events itself.
class TestManager : public ZentarAudioManagerFpgaControlled {
public:
    TestManager(Unit& unit, Lcd* display, bool runTimers = false)
        : ZentarAudioManagerFpgaControlled(*unit.switches, *unit.phys, AudioConfiguration::sampleRate96000, display,
                                           unit.routing, true),
          _runTimers(runTimers)
    {
    }
    ~TestManager() override { stop(); }

    // Posts the FPGA status poll the given number of times and waits until they are handled.
    bool pollStatus(unsigned times = 1)
    {
        for (unsigned time = 0; time < times; ++time)
            getFpgaStatusPollEvent().post();
        return waitForPendingEvents(10);
    }
    bool pollResetButton()
    {
        getPollResetButtonEvent().post();
        return waitForPendingEvents(10);
    }
    std::vector<unsigned> sleeps() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _sleeps;
    }

    using ZentarAudioManagerFpgaControlled::getFpgaStatusPollEvent;
    using ZentarAudioManagerFpgaControlled::getPollResetButtonEvent;

    std::atomic<std::time_t> clock{1000};
    // Runs at each pause, on the thread that pauses.
    std::function<void(unsigned seconds)> onSleep;

protected:
    std::unique_ptr<TorusPorts> createTorusPorts(unsigned count) override
    {
        return std::make_unique<ClockedTorusPorts>(*this, count, clock);
    }
    void startTimers() override
    {
        if (_runTimers)
            ZentarAudioManagerFpgaControlled::startTimers();
    }
    void sleepSeconds(unsigned seconds) override
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _sleeps.push_back(seconds);
        }
        if (onSleep)
            onSleep(seconds);
    }

private:
    bool _runTimers;
    mutable std::mutex _mutex;
    std::vector<unsigned> _sleeps;
};

// Waits a bounded time for the condition; true when it came.
inline bool eventually(const std::function<bool()>& condition, double seconds = 10)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline AudioConfiguration configuration(AudioConfiguration::ClockSource clockSource, uint32_t group = 0xFF,
                                        AudioConfiguration::SnakeSource snakeSource = AudioConfiguration::optical,
                                        AudioConfiguration::SampleRate sampleRate = AudioConfiguration::sampleRate96000)
{
    AudioConfiguration result;
    result.clockSource = clockSource;
    result.Aes50SyncAutoHuntPortGroup = group;
    result.snakeSource = snakeSource;
    result.sampleRate = sampleRate;
    return result;
}

}  // namespace AudioTestSupport
