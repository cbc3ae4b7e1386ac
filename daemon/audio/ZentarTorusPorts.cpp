/*
 * Maps the three clock modes this unit has onto one write each of the clock select register, and
 * logs an error for every other mode without touching the register. It also polls the front-panel
 * reset button. Each poll reads the buttons register. The first pressed poll records the press
 * time. On every later pressed poll whose hold exceeds _resetHoldSeconds, it asks the owning
 * ZentarAudioManager to restore the defaults. The pressed flag is stored at the end of each poll,
 * so the next poll can tell a new press from a held one.
 */
#include "daemon/audio/ZentarTorusPorts.h"

#include "daemon/audio/ZentarAudioManager.h"
#include "framework/SystemLogInterface.h"
#include "ports/FpgaRegisters.h"

#include <chrono>

namespace reg = SnakePortSetRegisters;

ZentarTorusPorts::ZentarTorusPorts(AudioManager& audioManager, unsigned count, bool testMode)
    : TorusPorts(audioManager, count, testMode)
{
}

void ZentarTorusPorts::setupClockToMasterMode() { writeRegister(reg::clockSelect, reg::clockMaster); }

void ZentarTorusPorts::setupClockToStrandSlaveMode(unsigned)
{
    writeRegister(reg::clockSelect, reg::clockStrandSlave);
}

void ZentarTorusPorts::setupClockToTorusSlaveMode(unsigned) { writeRegister(reg::clockSelect, reg::clockTorusSlave); }

void ZentarTorusPorts::setupClockToWordClockSlaveMode()
{
    getLog().error("ZentarTorusPorts::setupClockToWordClockSlaveMode Not available in Zentar");
}

void ZentarTorusPorts::setupClockToAes3Mode()
{
    getLog().error("ZentarTorusPorts::setupClockToAes3Mode Not available in Zentar");
}

void ZentarTorusPorts::setupClocktoIoCardAes50Mode()
{
    getLog().error("ZentarTorusPorts::setupClocktoIoCardAes50Mode Not available in Zentar");
}

void ZentarTorusPorts::setupClockToIoCardCmModuleOrMezzinineMode()
{
    getLog().error("ZentarTorusPorts::setupClockToIoCardCmModuleOrMezzinineMode Not available in Zentar");
}

// Steady: setting the time of day while the button is held must not shorten or lengthen the hold.
std::time_t ZentarTorusPorts::now() const
{
    // The steady clock's epoch is unspecified, so only differences between two calls mean
    // anything; the cast truncates to whole seconds.
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void ZentarTorusPorts::pollResetButton()
{
    bool pressed = readRegister(reg::buttons) & reg::resetButtonPressed;
    // The first pressed poll only records the time, so a restore can never start on the same poll
    // as the press.
    if (pressed && !_resetButtonPressed) {
        _resetButtonPressedTime = now();
        getLog().notice("TorusPorts::getStatus reset button down\n");
    } else if (pressed) {
        // The comparison is strict: with a press at 1000, the hold of 10 is reached at 1010
        // without a restore, and the first restore comes at 1011.
        if (getResetButtonHeldSeconds() > _resetHoldSeconds) {
            getLog().notice("TorusPorts::getStatus Reset \n");
            // Nothing clears the pressed state here, so each further poll while the button stays
            // down calls the restore again.
            restoreDefaultSettings();
        }
    } else if (_resetButtonPressed) {
        getLog().notice("TorusPorts::getStatus reset button up\n");
    }
    // Stored after the branches, because they compare the new reading against the previous poll's.
    _resetButtonPressed = pressed;
}

void ZentarTorusPorts::restoreDefaultSettings()
{
    // Only a ZentarAudioManager can restore; any other manager gets an error log and nothing
    // happens.
    auto* manager = dynamic_cast<ZentarAudioManager*>(&getAudioManager());
    if (!manager) {
        getLog().error("ZentarTorusPorts::pollResetButton %s cannot restore the default settings\n",
                       getAudioManager().getName().c_str());
        return;
    }
    manager->restoreDefaultSettings();
}
