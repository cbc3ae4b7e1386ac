/*
 * vlog formats a line only when a sink or the filter wants it, gives it to every sink, then
 * filters by severity and detail and passes it through the repeat limiter before output writes it
 * to standard error or syslog. One mutex covers the sinks, the syslog identity, the limiter and
 * the output step, so lines from several threads come out whole. Syslog is opened on the first
 * background line and closed again when the identity changes.
 */
#include "framework/SystemLogger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

namespace {
int syslogPriority(SystemLogInterface::Severity severity)
{
    switch (severity) {
    case SystemLogInterface::Critical: return LOG_CRIT;
    case SystemLogInterface::Error: return LOG_ERR;
    case SystemLogInterface::Warning: return LOG_WARNING;
    case SystemLogInterface::Notice: return LOG_NOTICE;
    case SystemLogInterface::Information: return LOG_INFO;
    case SystemLogInterface::Debug: return LOG_DEBUG;
    }
    return LOG_INFO;
}

// Defaults: 20 lines per kind per 10 seconds, with at most 256 kinds tracked at once.
constexpr size_t repeatBurst = 20;
constexpr int repeatWindowSeconds = 10;
constexpr size_t repeatKinds = 256;

// Lines are told apart by their format, so that varying arguments (a sender's port, a length)
// do not make a flood look new; a format that is only conversions ("%s\n") says nothing of its
// line, which is then its own kind.
std::string kindOf(const char* fmt, const std::string& line)
{
    for (const char* c = fmt; *c;) {
        if (*c == '%') {
            // A conversion: flags, width and precision, length, then its letter.
            ++c;
            // Example: "%-08.3lf" skips "-08.3" here, "l" below, then the letter "f".
            while (*c && std::strchr("-+ #0123456789.*", *c))
                ++c;
            while (*c && std::strchr("hljztL", *c))
                ++c;
            if (*c)
                ++c;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(*c)))
            return fmt;
        ++c;
    }
    // For "%s\n" every character is a conversion or space, so the kind is the formatted line; for
    // "bad length %d\n" the 'b' returns the format at once.
    return line;
}

std::string format(const char* fmt, va_list args)
{
    char small[512];
    va_list copy;
    // The first pass works on a copy so args is still unused for the second pass when the line is
    // longer than the buffer.
    va_copy(copy, args);
    int length = vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof(small))
        return std::string(small, length);
    // A 600-character line: the first pass returns 600, not below 512, so 601 bytes are allocated
    // for text and terminator and the size is cut back to 600.
    std::string text(length + 1, '\0');
    vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(length);
    return text;
}
}  // namespace

SystemLogger::SystemLogger(const std::string& name, bool foreground, int syslogFlags, int debugDetail)
    : _name(name), _syslogFlags(syslogFlags), _foreground(foreground), _threshold(Information),
      _debugDetail(debugDetail), _limiter(repeatBurst, std::chrono::seconds(repeatWindowSeconds), repeatKinds)
{
}

void SystemLogger::setRepeatLimit(size_t burst, std::chrono::steady_clock::duration window)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _limiter.setLimits(burst, window);
}

SystemLogger::~SystemLogger()
{
    if (_syslogOpen)
        closelog();
}

void SystemLogger::setForeground(bool foreground) { _foreground = foreground; }

void SystemLogger::setIdentity(const std::string& name, int syslogFlags)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _name = name;
    _syslogFlags = syslogFlags;
    // openlog keeps a pointer to _name, so syslog is closed here and reopened with the new name on
    // the next background line.
    if (_syslogOpen) {
        closelog();
        _syslogOpen = false;
    }
}

void SystemLogger::addSink(LogSink* sink)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _sinks.push_back(sink);
}

void SystemLogger::removeSink(LogSink* sink)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _sinks.erase(std::remove(_sinks.begin(), _sinks.end(), sink), _sinks.end());
}

bool SystemLogger::passes(Severity severity, int detail) const
{
    // Severities rise in number as they fall in weight: with the threshold at Information,
    // Critical (0) to Information (4) pass and Debug (5) is dropped whatever its detail.
    if (severity > _threshold)
        return false;
    return severity != Debug || detail <= _debugDetail;
}

void SystemLogger::openSyslog()
{
    if (_syslogOpen)
        return;
    // openlog keeps the pointer: _name stays alive and unchanged while it is open.
    openlog(_name.c_str(), _syslogFlags, LOG_DAEMON);
    _syslogOpen = true;
}

void SystemLogger::vlog(Severity severity, int detail, const char* fmt, va_list args)
{
    // A line nobody takes is not formatted.
    if (!passes(severity, detail)) {
        // The lock is needed only to read the sinks; a line that passes skips this and is
        // formatted without it.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_sinks.empty())
            return;
    }
    std::string line = format(fmt, args);
    std::lock_guard<std::mutex> lock(_mutex);
    for (LogSink* sink : _sinks)
        sink->write(severity, detail, line);
    if (!passes(severity, detail))
        return;
    // Detail 4 chatter, once enabled, bypasses the limiter and never counts against other kinds.
    if (severity == Debug && detail >= 4) {
        output(severity, line);
        return;
    }
    std::vector<std::string> reports;
    // The severity number is prefixed so one format logged at two severities counts as two kinds:
    // an error with format "bad length %d\n" has the kind "1bad length %d\n".
    bool admitted = _limiter.admit(std::to_string(severity) + kindOf(fmt, line), line,
                                   std::chrono::steady_clock::now(), reports);
    // Reports of ended windows go out as notices before the line, bypassing the sinks and the
    // limiter.
    for (const std::string& report : reports)
        output(Notice, report);
    if (admitted)
        output(severity, line);
}

void SystemLogger::output(Severity severity, const std::string& line)
{
    if (_foreground) {
        // One write per line keeps lines of several threads whole.
        std::string out = line;
        // A newline is added only when missing, so each line ends with exactly one.
        if (out.empty() || out.back() != '\n')
            out += '\n';
        ssize_t ignored = ::write(STDERR_FILENO, out.data(), out.size());
        (void)ignored;
        return;
    }
    openSyslog();
    syslog(syslogPriority(severity), "%s", line.c_str());
}

bool SystemLogger::severityFromName(const std::string& name, Severity& severity)
{
    static const struct {
        const char* name;
        Severity severity;
    } names[] = {{"critical", Critical}, {"error", Error},       {"warning", Warning},
                 {"notice", Notice},     {"information", Information}, {"info", Information},
                 {"debug", Debug}};
    for (const auto& entry : names) {
        if (name == entry.name) {
            severity = entry.severity;
            return true;
        }
    }
    return false;
}

const char* SystemLogger::severityName(Severity severity)
{
    static const char* names[] = {"critical", "error", "warning", "notice", "information", "debug"};
    // Indexed by the enum value, so the order follows the Severity declaration.
    return names[severity];
}
