#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Bounds log output that outside input can drive (a flood of bad datagrams): lines of one kind
// pass up to a burst per window; the rest of that window is counted and reported once the
// window is over, as one line saying how many were suppressed.
class RepeatedLineLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RepeatedLineLimiter(size_t burst, Clock::duration window, size_t kinds);

    // Whether a line of this kind may be written now. Reports of windows that have ended are
    // appended to reports, whatever the kind.
    bool admit(const std::string& kind, const std::string& line, Clock::time_point now,
               std::vector<std::string>& reports);
    void setLimits(size_t burst, Clock::duration window);

private:
    struct Window {
        Clock::time_point start;
        size_t written = 0;
        size_t suppressed = 0;
        std::string example;
    };

    static std::string report(const Window& window);
    void reportEnded(Clock::time_point now, std::vector<std::string>& reports);
    void makeRoom(std::vector<std::string>& reports);

    size_t _burst;
    Clock::duration _window;
    size_t _kinds;
    std::map<std::string, Window> _windows;
    Clock::time_point _nextSweep;
};
