#include "SystemLogger.h"

#include <algorithm>
#include <cstdio>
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

std::string format(const char* fmt, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof(small))
        return std::string(small, length);
    std::string text(length + 1, '\0');
    vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(length);
    return text;
}
}  // namespace

SystemLogger::SystemLogger(const std::string& name, bool foreground, int syslogFlags, int debugDetail)
    : _name(name), _syslogFlags(syslogFlags), _foreground(foreground), _threshold(Information),
      _debugDetail(debugDetail)
{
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
    std::string line = format(fmt, args);
    std::lock_guard<std::mutex> lock(_mutex);
    for (LogSink* sink : _sinks)
        sink->write(severity, detail, line);
    if (!passes(severity, detail))
        return;
    if (_foreground) {
        // One write per line keeps lines of several threads whole.
        std::string out = line;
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
    return names[severity];
}
