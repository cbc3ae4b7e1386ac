#pragma once

#include "framework/Application.h"

#include <stdexcept>
#include <string>

// A command line the tool will not act on: its text goes to standard error, then the usage, and
// the tool ends with status 1 having touched nothing.
class ToolRefusal : public std::runtime_error {
public:
    explicit ToolRefusal(const std::string& text) : std::runtime_error(text) {}
};

// What the service tools share: the option "testMode" (every tool has it, default off), the
// simulated unit composed in test mode before any register is touched, and the exit status.
class ServiceTool : public Application {
public:
    ServiceTool(int argc, char** argv, const std::string& name);

    // "on", "yes", "true" and "enabled" turn test mode on.
    static bool isTestModeValue(const std::string& value);
    bool isTestMode() const { return _testMode; }

    // Parses the command line, composes the unit and runs the tool; the process exit status.
    // Refusals and runtime errors give 1.
    int execute();

protected:
    // The status execute gives when run returns.
    void setExitStatus(int status) { _exitStatus = status; }
    // A number option or refusal with "what" in the message; maximum bounds the value.
    unsigned long numberOption(const std::string& name, int base, unsigned long maximum, const std::string& what);

private:
    bool _testMode = false;
    int _exitStatus = 0;
};
