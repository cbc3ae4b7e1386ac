#pragma once

#include "framework/LogSink.h"
#include "framework/RepeatedLineLimiter.h"
#include "framework/SystemLogInterface.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The process's logger: standard error in the foreground, syslog in the background.
// Lines above the severity threshold, and debug lines above the detail level, are dropped.
// Output is bounded: lines from one format (one call site) pass up to a burst per window, the
// rest are counted and reported in one line; per-poll chatter (debug detail 4), asked for on
// purpose, is not limited. Sinks see every line.
class SystemLogger : public SystemLogInterface {
public:
    SystemLogger(const std::string& name, bool foreground, int syslogFlags, int debugDetail);
    ~SystemLogger() override;

    void vlog(Severity severity, int detail, const char* format, va_list args) override;

    void setForeground(bool foreground);
    bool isForeground() const { return _foreground; }
    void setThreshold(Severity severity) { _threshold = severity; }
    Severity getThreshold() const { return _threshold; }
    void setDebugDetail(int detail) { _debugDetail = detail; }
    int getDebugDetail() const { return _debugDetail; }
    void setIdentity(const std::string& name, int syslogFlags);

    // Lines of one kind written per window before the rest are suppressed.
    void setRepeatLimit(size_t burst, std::chrono::steady_clock::duration window);

    void addSink(LogSink* sink);
    void removeSink(LogSink* sink);

    // "critical", "error", "warning", "notice", "information" (or "info"), "debug";
    // false for any other word.
    static bool severityFromName(const std::string& name, Severity& severity);
    static const char* severityName(Severity severity);

private:
    bool passes(Severity severity, int detail) const;
    void openSyslog();
    void output(Severity severity, const std::string& line);

    std::string _name;
    int _syslogFlags;
    std::atomic<bool> _foreground;
    std::atomic<Severity> _threshold;
    std::atomic<int> _debugDetail;
    std::mutex _mutex;  // sinks, syslog identity and whole lines on standard error
    std::vector<LogSink*> _sinks;
    bool _syslogOpen = false;
    RepeatedLineLimiter _limiter;
};
