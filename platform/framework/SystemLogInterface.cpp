/*
 * Gives each printf-style level method a body that gathers its variable arguments and hands them
 * to vlog with its severity; only debug passes a detail, the others 0.
 */
#include "framework/SystemLogInterface.h"

// va_end must pair with va_start in the same function, hence a macro rather than a helper.
#define ZENTAR_FORWARD(severity, detail)       \
    va_list args;                              \
    va_start(args, format);                    \
    vlog(severity, detail, format, args);      \
    va_end(args)

void SystemLogInterface::critical(const char* format, ...) { ZENTAR_FORWARD(Critical, 0); }
void SystemLogInterface::error(const char* format, ...) { ZENTAR_FORWARD(Error, 0); }
void SystemLogInterface::warning(const char* format, ...) { ZENTAR_FORWARD(Warning, 0); }
void SystemLogInterface::notice(const char* format, ...) { ZENTAR_FORWARD(Notice, 0); }
void SystemLogInterface::information(const char* format, ...) { ZENTAR_FORWARD(Information, 0); }
void SystemLogInterface::debug(int detail, const char* format, ...) { ZENTAR_FORWARD(Debug, detail); }
