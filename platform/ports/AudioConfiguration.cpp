/*
 * Converts the audio configuration's enumerations to and from their text names, and prints a whole
 * configuration for logs. Each enumeration has one table of value and name pairs. Two templates
 * search a table linearly, nameIn by value and valueIn by name, so both directions read the same
 * pairs. The stream operator prints those names, with "unknown" for a value absent from its table.
 */
#include "ports/AudioConfiguration.h"

#include <cstring>
#include <iomanip>

namespace {

template <typename Value>
struct Named {
    Value value;
    const char* name;
};

const Named<AudioConfiguration::SnakeSource> snakeSources[] = {
    {AudioConfiguration::optical, "optical"},
    {AudioConfiguration::copper, "copper"},
};

const Named<AudioConfiguration::ClockSource> clockSources[] = {
    {AudioConfiguration::internal, "internal"},
    {AudioConfiguration::snake, "snake"},
    {AudioConfiguration::aes50, "aes50"},
};

const Named<AudioConfiguration::SampleRate> sampleRates[] = {
    {AudioConfiguration::sampleRate48000, "48000"},
    {AudioConfiguration::sampleRate96000, "96000"},
};

// Returns null when the value is not in the table, for example a SnakeSource of 0 read from
// zero-filled memory.
template <typename Value, size_t count>
const char* nameIn(const Named<Value> (&table)[count], Value value)
{
    for (const auto& entry : table)
        if (entry.value == value)
            return entry.name;
    return nullptr;
}

template <typename Value, size_t count>
bool valueIn(const Named<Value> (&table)[count], const std::string& text, Value& value)
{
    for (const auto& entry : table) {
        // The match is exact and case-sensitive. value is written only on a match, so a caller's
        // default survives an unknown name.
        if (text == entry.name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

const char* orUnknown(const char* name) { return name ? name : "unknown"; }

}  // namespace

const char* AudioConfiguration::name(SnakeSource source) { return nameIn(snakeSources, source); }
const char* AudioConfiguration::name(ClockSource source) { return nameIn(clockSources, source); }
const char* AudioConfiguration::name(SampleRate rate) { return nameIn(sampleRates, rate); }

bool AudioConfiguration::fromName(const std::string& text, SnakeSource& source)
{
    return valueIn(snakeSources, text, source);
}

bool AudioConfiguration::fromName(const std::string& text, ClockSource& source)
{
    return valueIn(clockSources, text, source);
}

bool AudioConfiguration::fromName(const std::string& text, SampleRate& rate) { return valueIn(sampleRates, text, rate); }

std::ostream& operator<<(std::ostream& out, const AudioConfiguration& configuration)
{
    // The caller's format flags are saved and put back afterwards, so the hex used for the port
    // group does not carry into later output.
    std::ios_base::fmtflags flags = out.flags();
    out << "snake:" << orUnknown(AudioConfiguration::name(configuration.snakeSource))
        << " clock:" << orUnknown(AudioConfiguration::name(configuration.clockSource)) << " group:" << std::hex
        << std::setw(2) << std::setfill('0') << configuration.Aes50SyncAutoHuntPortGroup << std::dec
        << " rate:" << static_cast<int>(configuration.sampleRate);
    out.flags(flags);
    return out;
}
