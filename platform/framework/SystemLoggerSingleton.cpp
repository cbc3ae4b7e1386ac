/*
 * Holds the single SystemLogger as a function-local static built on first use, and lets Create
 * reconfigure that same object rather than replace it, so references taken earlier stay valid.
 */
#include "framework/SystemLoggerSingleton.h"

#include <cerrno>
#include <syslog.h>
#include <unistd.h>

namespace {
SystemLogger& logger()
{
    // program_invocation_short_name is the glibc name of the running program without its
    // directory.
    static SystemLogger instance(program_invocation_short_name, isatty(STDERR_FILENO) != 0,
                                 LOG_PID | LOG_CONS | LOG_ODELAY, 0);
    return instance;
}
}  // namespace

SystemLogger& SystemLoggerSingleton::Instance() { return logger(); }

SystemLogger& SystemLoggerSingleton::Create(const std::string& name, bool foreground, int syslogFlags,
                                            int debugDetail)
{
    SystemLogger& instance = logger();
    instance.setIdentity(name, syslogFlags);
    instance.setForeground(foreground);
    instance.setDebugDetail(debugDetail);
    return instance;
}
