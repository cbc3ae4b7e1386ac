#pragma once

class OscNetAddress;
class OscServerMethodCollection;
class WOscMessage;
class WOscTimeTag;

// Answers the version requests (ControlProtocol::softwareVersion and oscVersion).
class OscInformationHandlers {
public:
    // The software version of the unit, as the daemon shows it on the front panel.
    static const char* const longBuildString;
    // The version of the OSC interface, also carried by the discovery reply.
    static const char* const oscVersionString;

    explicit OscInformationHandlers(OscServerMethodCollection& methods);
    virtual ~OscInformationHandlers() = default;
    OscInformationHandlers(const OscInformationHandlers&) = delete;
    OscInformationHandlers& operator=(const OscInformationHandlers&) = delete;

    void applicationVersion(const WOscMessage& message, const WOscTimeTag& timeTag, const OscNetAddress& returnAddress);
    void oscVersion(const WOscMessage& message, const WOscTimeTag& timeTag, const OscNetAddress& returnAddress);
};
