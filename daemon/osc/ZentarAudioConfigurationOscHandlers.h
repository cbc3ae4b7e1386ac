#pragma once

#include <cstdint>

class OscNetAddress;
class OscServerMethodCollection;
class WOscMessage;
class WOscTimeTag;
class ZentarConfigurationManager;

// Reads and changes the unit's audio set-up (ControlProtocol's audioConfiguration and
// audioConfigurationSet).
class ZentarAudioConfigurationOscHandlers {
public:
    // All eight AES50 ports; any higher bit names a port the unit does not have.
    static constexpr uint32_t _maximumHuntingGroup = 255;

    ZentarAudioConfigurationOscHandlers(OscServerMethodCollection& methods,
                                        ZentarConfigurationManager& configurationManager);
    ZentarAudioConfigurationOscHandlers(const ZentarAudioConfigurationOscHandlers&) = delete;
    ZentarAudioConfigurationOscHandlers& operator=(const ZentarAudioConfigurationOscHandlers&) = delete;

    void getAudioConfiguration(const WOscMessage& message, const WOscTimeTag& timeTag,
                               const OscNetAddress& returnAddress);
    void setAudioConfiguration(const WOscMessage& message, const WOscTimeTag& timeTag,
                               const OscNetAddress& returnAddress);

private:
    ZentarConfigurationManager& _configurationManager;
};
