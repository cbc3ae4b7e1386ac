#include "AudioConfiguration.h"

#include <iomanip>

namespace {

const char* snakeSourceName(AudioConfiguration::SnakeSource source)
{
    switch (source) {
    case AudioConfiguration::optical:
        return "optical";
    case AudioConfiguration::copper:
        return "copper";
    }
    return "unknown";
}

const char* clockSourceName(AudioConfiguration::ClockSource source)
{
    switch (source) {
    case AudioConfiguration::internal:
        return "internal";
    case AudioConfiguration::snake:
        return "snake";
    case AudioConfiguration::aes50:
        return "aes50";
    }
    return "unknown";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const AudioConfiguration& configuration)
{
    std::ios_base::fmtflags flags = out.flags();
    out << "snake:" << snakeSourceName(configuration.snakeSource)
        << " clock:" << clockSourceName(configuration.clockSource) << " group:" << std::hex << std::setw(2)
        << std::setfill('0') << configuration.Aes50SyncAutoHuntPortGroup << std::dec
        << " rate:" << static_cast<int>(configuration.sampleRate);
    out.flags(flags);
    return out;
}
