#pragma once

#include "ports/TorusPorts.h"

#include <atomic>
#include <ctime>

// The unit's snake port set: three clock modes of its own (the others do not exist on this
// unit) and the front-panel reset button, which is read through the set's registers.
class ZentarTorusPorts : public TorusPorts {
public:
    // Seconds the button must be held, and exceeded, before the factory settings come back.
    static constexpr std::time_t _resetHoldSeconds = 10;

    ZentarTorusPorts(AudioManager& audioManager, unsigned count, bool testMode);

    void setupClockToMasterMode() override;
    // The port is not written: the FPGA follows its own sync port.
    void setupClockToStrandSlaveMode(unsigned port) override;
    void setupClockToTorusSlaveMode(unsigned port) override;
    void setupClockToWordClockSlaveMode() override;
    void setupClockToAes3Mode() override;
    void setupClocktoIoCardAes50Mode() override;
    void setupClockToIoCardCmModuleOrMezzinineMode() override;

    // Reads the button; held beyond the hold time, the owning audio manager restores the
    // factory settings, at every poll until it is released.
    void pollResetButton();
    bool getResetButtonIsPressed() const { return _resetButtonPressed; }
    std::time_t getResetButtonPressedTime() const { return _resetButtonPressedTime; }
    // Whole seconds since the button went down, on this set's clock.
    std::time_t getResetButtonHeldSeconds() const { return now() - _resetButtonPressedTime; }

protected:
    // The current second of the monotonic clock; tests substitute their own clock.
    virtual std::time_t now() const;

private:
    void restoreDefaultSettings();

    std::atomic<bool> _resetButtonPressed{false};
    std::atomic<std::time_t> _resetButtonPressedTime{0};
};
