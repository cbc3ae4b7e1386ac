#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// The audio set-up of the unit. Other programs zero-fill it and read it as four 32-bit fields in
// this order, so the layout is part of its contract.
struct AudioConfiguration {
    enum SnakeSource : int32_t { optical = 1, copper = 2 };
    enum ClockSource : int32_t { internal = 1, snake = 2, aes50 = 3 };
    enum SampleRate : int32_t { sampleRate48000 = 48000, sampleRate96000 = 96000 };

    // All eight AES50 ports.
    static constexpr uint32_t allAes50Ports = 255;

    SnakeSource snakeSource = optical;
    ClockSource clockSource = internal;
    // Bit n set: AES50 port n is in the group the FPGA hunts for a sync port.
    uint32_t Aes50SyncAutoHuntPortGroup = allAes50Ports;
    SampleRate sampleRate = sampleRate96000;

    bool operator==(const AudioConfiguration& other) const
    {
        return snakeSource == other.snakeSource && clockSource == other.clockSource &&
               Aes50SyncAutoHuntPortGroup == other.Aes50SyncAutoHuntPortGroup && sampleRate == other.sampleRate;
    }
    bool operator!=(const AudioConfiguration& other) const { return !(*this == other); }

    // The values' names as "zentar.xml" and the logs write them ("optical", "aes50", "48000"),
    // each enumeration's from one table that serves both directions. name() gives null for a
    // value without a name; fromName() leaves the value alone and answers false for a text that
    // names none.
    static const char* name(SnakeSource source);
    static const char* name(ClockSource source);
    static const char* name(SampleRate rate);
    static bool fromName(const std::string& text, SnakeSource& source);
    static bool fromName(const std::string& text, ClockSource& source);
    static bool fromName(const std::string& text, SampleRate& rate);
};

static_assert(sizeof(AudioConfiguration) == 16, "four 32-bit fields");

// "snake:optical clock:internal group:ff rate:96000", for logs and test failures.
std::ostream& operator<<(std::ostream& out, const AudioConfiguration& configuration);
