#pragma once

class OscNetAddress;
class OscServerMethodCollection;
class UnitStatusSource;
class WOscMessage;
class WOscTimeTag;

// Answers ControlProtocol's status read with what the unit is doing now.
class UnitStatusOscHandlers {
public:
    // source may be null (no audio manager): the answer is then an empty status.
    UnitStatusOscHandlers(OscServerMethodCollection& methods, const UnitStatusSource* source);
    UnitStatusOscHandlers(const UnitStatusOscHandlers&) = delete;
    UnitStatusOscHandlers& operator=(const UnitStatusOscHandlers&) = delete;

    void getStatus(const WOscMessage& message, const WOscTimeTag& timeTag, const OscNetAddress& returnAddress);

private:
    const UnitStatusSource* _source;
};
