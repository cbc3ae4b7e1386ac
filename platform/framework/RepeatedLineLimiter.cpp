/*
 * Keeps one counting window per kind of line in a map, opened by the first line of that kind;
 * admit lets through the first burst lines of a window and counts the rest. Ended windows are
 * found by a sweep over all kinds at most once per window length, or when their own kind comes
 * again, and the oldest is evicted when the map is full; each way turns a window's suppressed
 * count into one report line.
 */
#include "framework/RepeatedLineLimiter.h"

#include <algorithm>

RepeatedLineLimiter::RepeatedLineLimiter(size_t burst, Clock::duration window, size_t kinds)
    : _burst(burst), _window(window), _kinds(std::max<size_t>(kinds, 1))
{
}

void RepeatedLineLimiter::setLimits(size_t burst, Clock::duration window)
{
    _burst = burst;
    _window = window;
}

std::string RepeatedLineLimiter::report(const Window& window)
{
    // example is the first line of its window; trailing newlines are stripped so the report ends
    // in exactly one.
    std::string example = window.example;
    while (!example.empty() && example.back() == '\n')
        example.pop_back();
    return "SystemLogger::vlog " + std::to_string(window.suppressed) + " more lines like this one suppressed: " +
           example + "\n";
}

void RepeatedLineLimiter::reportEnded(Clock::time_point now, std::vector<std::string>& reports)
{
    for (auto it = _windows.begin(); it != _windows.end();) {
        if (now - it->second.start < _window) {
            ++it;
            continue;
        }
        if (it->second.suppressed > 0)
            reports.push_back(report(it->second));
        it = _windows.erase(it);
    }
}

// Kinds are mostly call sites, so few; should there be more, the oldest window goes first.
void RepeatedLineLimiter::makeRoom(std::vector<std::string>& reports)
{
    while (_windows.size() >= _kinds) {
        auto oldest = std::min_element(_windows.begin(), _windows.end(), [](const auto& a, const auto& b) {
            return a.second.start < b.second.start;
        });
        if (oldest->second.suppressed > 0)
            reports.push_back(report(oldest->second));
        _windows.erase(oldest);
    }
}

bool RepeatedLineLimiter::admit(const std::string& kind, const std::string& line, Clock::time_point now,
                                std::vector<std::string>& reports)
{
    // Sweeping at most once a window keeps a line's cost independent of the number of kinds.
    if (now >= _nextSweep) {
        reportEnded(now, reports);
        _nextSweep = now + _window;
    }
    auto it = _windows.find(kind);
    // The last sweep may have run just before this window began, so the window can end well before
    // the next sweep; it is closed and reported here and a fresh one opened.
    if (it != _windows.end() && now - it->second.start >= _window) {
        if (it->second.suppressed > 0)
            reports.push_back(report(it->second));
        _windows.erase(it);
        it = _windows.end();
    }
    if (it == _windows.end()) {
        makeRoom(reports);
        it = _windows.emplace(kind, Window{now, 0, 0, line}).first;
    }
    Window& window = it->second;
    if (window.written < _burst) {
        ++window.written;
        return true;
    }
    ++window.suppressed;
    return false;
}
