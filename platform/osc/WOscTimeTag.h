#pragma once

#include <cstdint>

// An OSC (NTP format) time tag: seconds since 1900 and a binary fraction of a second.
// The tag of a message that came outside a bundle is "immediately" (0 seconds, fraction 1).
class WOscTimeTag {
public:
    WOscTimeTag();
    WOscTimeTag(uint32_t seconds, uint32_t fraction);

    static WOscTimeTag GetImmediateTime();
    static WOscTimeTag GetCurrentTime();

    bool IsImmediate() const;
    uint32_t GetSeconds() const { return _seconds; }
    uint32_t GetFraction() const { return _fraction; }

    bool operator==(const WOscTimeTag& other) const
    {
        return _seconds == other._seconds && _fraction == other._fraction;
    }
    bool operator!=(const WOscTimeTag& other) const { return !(*this == other); }

private:
    uint32_t _seconds;
    uint32_t _fraction;
};
