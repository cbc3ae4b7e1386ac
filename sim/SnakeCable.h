#pragma once

#include "sim/PortSimState.h"

#include <cstdint>
#include <string>

// The snake cable between two simulated units, the one physical thing their simulators share: a
// small file both map, named by the environment variable ZENTAR_SIM_SNAKE (ZENTAR_SIM_SNAKE_END
// says which end this unit is, "a" or "b"). It holds the cable's own state (link, fibre mode) and
// what each end's FPGA learns of the other over it: the far end's AES50 data and audio links, its
// clock source and its sync port, published by the far end's simulator from its own registers.
// Nothing the signalling tunnel carries (port status, enable requests, hunting, octets) goes
// through it: that crosses the network between the units as frames.
class SnakeCable {
public:
    // The file's layout, defined here only. Every word is read and written whole and atomically:
    // two processes in two namespaces use it at once.
    struct Layout {
        static constexpr uint32_t magicValue = 0x5A534E31;  // "ZSN1"
        enum Link : uint32_t { linkBad = 0, linkGood = 1, linkStable = 2 };
        // What one end's FPGA tells the other.
        struct End {
            uint32_t links;      // bits 0-7: AES50 data links up; bits 8-15: audio links up
            uint32_t clockCode;  // as the FPGA codes it: 1 internal, 2 snake, 4 aes50
            uint32_t syncPort;   // the AES50 port its clock follows, 0-7
        };
        uint32_t magic;
        uint32_t link;
        uint32_t fibreMode;  // 1 single-mode, 2 multi-mode
        End ends[2];
    };

    enum EndId { endA = 0, endB = 1 };

    static constexpr const char* pathVariable = "ZENTAR_SIM_SNAKE";
    static constexpr const char* endVariable = "ZENTAR_SIM_SNAKE_END";

    // Maps the cable's file, creating it (a bad cable, single-mode fibre, both ends unknown) when
    // it does not exist or holds no cable. Throws std::runtime_error when it cannot.
    SnakeCable(const std::string& path, EndId end);
    ~SnakeCable();
    SnakeCable(const SnakeCable&) = delete;
    SnakeCable& operator=(const SnakeCable&) = delete;

    // The cable this process's unit is joined to, from the environment; null for a unit that
    // stands alone. Throws std::runtime_error (once, then again on each call) when the variables
    // name no usable cable or end.
    static SnakeCable* joined();
    // The joined cable's exchange with the unit's port state, for the register models: nothing
    // for a unit that stands alone or whose cable cannot be used (joined() has said why).
    static void exchangeIfJoined(PortSimState::Fpga& fpga) noexcept;
    static void publishSyncPortIfJoined(unsigned port) noexcept;

    // Brings the cable's state into this unit's port state (snake link, fibre mode, and as
    // partner what the far end published, nothing over a bad cable), and publishes this end's
    // AES50 links and clock source from it.
    void exchange(PortSimState::Fpga& fpga);
    void publishSyncPort(unsigned port);
    void setLink(Layout::Link link);
    void setFibreMode(uint32_t mode);
    // A copy of the whole cable, word by word.
    Layout snapshot() const;

    const std::string& getPath() const { return _path; }
    EndId getEnd() const { return _end; }
    EndId getFarEnd() const { return _end == endA ? endB : endA; }
    static const char* endName(EndId end) { return end == endA ? "A" : "B"; }

    // The clock source code the FPGA reports for the clock selector and control it was given.
    static uint32_t clockCode(uint32_t clockSelect, uint32_t snakeControl);

private:
    static uint32_t load(const uint32_t& word);
    static void store(uint32_t& word, uint32_t value);

    std::string _path;
    EndId _end;
    Layout* _layout = nullptr;
};
