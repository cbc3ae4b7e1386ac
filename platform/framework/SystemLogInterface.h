#pragma once

#include <cstdarg>

#define ZENTAR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// The logging face that every program and library of the system writes through.
// The level methods are printf-style; texts are passed on exactly as formatted.
class SystemLogInterface {
public:
    enum Severity { Critical = 0, Error, Warning, Notice, Information, Debug };

    virtual ~SystemLogInterface() = default;

    void critical(const char* format, ...) ZENTAR_PRINTF(2, 3);
    void error(const char* format, ...) ZENTAR_PRINTF(2, 3);
    void warning(const char* format, ...) ZENTAR_PRINTF(2, 3);
    void notice(const char* format, ...) ZENTAR_PRINTF(2, 3);
    void information(const char* format, ...) ZENTAR_PRINTF(2, 3);
    // detail: 0 for important one-off events up to 4 for per-poll chatter.
    void debug(int detail, const char* format, ...) ZENTAR_PRINTF(3, 4);

    virtual void vlog(Severity severity, int detail, const char* format, va_list args) = 0;
};
