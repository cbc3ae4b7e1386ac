/*
 * Builds OSC time tags on top of liblo: the default tag is liblo's immediate tag, the current time
 * comes from lo_timetag_now, and IsImmediate compares a tag against the immediate one.
 */
#include "osc/WOscTimeTag.h"

#include <lo/lo.h>

WOscTimeTag::WOscTimeTag() : WOscTimeTag(GetImmediateTime()) {}

WOscTimeTag::WOscTimeTag(uint32_t seconds, uint32_t fraction) : _seconds(seconds), _fraction(fraction) {}

WOscTimeTag WOscTimeTag::GetImmediateTime()
{
    return WOscTimeTag(LO_TT_IMMEDIATE.sec, LO_TT_IMMEDIATE.frac);
}

WOscTimeTag WOscTimeTag::GetCurrentTime()
{
    lo_timetag now;
    lo_timetag_now(&now);
    return WOscTimeTag(now.sec, now.frac);
}

bool WOscTimeTag::IsImmediate() const
{
    return *this == GetImmediateTime();
}
