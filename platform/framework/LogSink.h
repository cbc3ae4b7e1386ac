#pragma once

#include "framework/SystemLogInterface.h"

#include <string>

// Receives every line a SystemLogger is given, before the level filter; tests attach one to
// assert exact texts.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(SystemLogInterface::Severity severity, int detail, const std::string& line) = 0;
};
