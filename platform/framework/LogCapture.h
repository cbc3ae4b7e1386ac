/*
 * Registers itself as a sink of the process logger for exactly its own lifetime and stores each
 * line it is given, with severity and detail, under its own mutex, so logging threads and the test
 * can use it at once. Sinks are fed before the level filter, so lines the logger drops by level
 * still show up here; the stored text is the formatted line, trailing newline included.
 */
#pragma once

#include "framework/LogSink.h"
#include "framework/SystemLoggerSingleton.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Collects every line logged in the process while it lives; for tests that assert exact texts.
class LogCapture : public LogSink {
public:
    struct Line {
        SystemLogInterface::Severity severity;
        int detail;
        std::string text;
    };

    // Capture starts at construction; lines logged before it are not seen.
    LogCapture() { SystemLoggerSingleton::Instance().addSink(this); }
    ~LogCapture() override { SystemLoggerSingleton::Instance().removeSink(this); }

    void write(SystemLogInterface::Severity severity, int detail, const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.push_back(Line{severity, detail, line});
    }

    // Returns a copy taken under the lock, so the caller can walk it while threads keep logging.
    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
    // Lines equal to the text.
    size_t count(const std::string& text) const
    {
        // Exact match against the stored text: a line logged as "done\n" is found by
        // count("done\n"), not by count("done").
        std::lock_guard<std::mutex> lock(_mutex);
        return std::count_if(_lines.begin(), _lines.end(), [&](const Line& line) { return line.text == text; });
    }
    bool contains(const std::string& text) const { return count(text) > 0; }
    // Whether some line holds the fragment.
    bool mentions(const std::string& fragment) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return std::any_of(_lines.begin(), _lines.end(),
                           [&](const Line& line) { return line.text.find(fragment) != std::string::npos; });
    }
    bool contains(SystemLogInterface::Severity severity, const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return std::any_of(_lines.begin(), _lines.end(),
                           [&](const Line& line) { return line.severity == severity && line.text == text; });
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<Line> _lines;
};
