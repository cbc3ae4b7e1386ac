#pragma once

#include <memory>
#include <string>
#include <vector>

class SharedSection;

// What the simulated Dante module does and what it has received, in a shared-memory object of
// its own: a person sets the behaviour with unitsim while a program talks to the module.
class DanteSimState {
public:
    static constexpr const char* _sharedMemoryName = "/ZENTAR_SIM_DANTE";
    static constexpr unsigned _requestsKept = 64;

    enum Mode : unsigned { Normal, Silent, BadCrc, WrongType, Junk, Truncate, Slow, ModeCount };

    struct Request {
        unsigned type;
        unsigned argument;
    };

    // Opens the state, creating it (mode normal) when nobody has.
    DanteSimState();
    ~DanteSimState();

    static const char* modeName(Mode mode);
    // The mode of the name; false for a name that is none.
    static bool modeFromName(const std::string& name, Mode& mode);

    Mode getMode() const;
    void setMode(Mode mode);
    void recordRequest(const Request& request);
    // The requests received, oldest first (at most the last 64), and how many in all.
    std::vector<Request> getRequests(unsigned& total) const;
    void clearRequests();

private:
    static constexpr unsigned _magic = 0x44414E31; // "DAN1"
    static constexpr unsigned _magicOffset = 0;
    static constexpr unsigned _modeOffset = 4;
    static constexpr unsigned _countOffset = 8;
    static constexpr unsigned _requestsOffset = 12;
    static constexpr unsigned _size = _requestsOffset + 8 * _requestsKept;

    std::unique_ptr<SharedSection> _section;
};
