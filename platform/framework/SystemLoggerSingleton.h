#pragma once

#include "framework/SystemLogger.h"

#include <string>

// The process-wide logger, for code that has no Application at hand.
class SystemLoggerSingleton {
public:
    // The logger; made with the program's name, in the foreground when standard error is a
    // terminal, if nobody called Create first.
    static SystemLogger& Instance();
    // (Re)configures the process logger: syslog identity, foreground, syslog option flags and
    // debug detail level.
    static SystemLogger& Create(const std::string& name, bool foreground, int syslogFlags, int debugDetail);
};
