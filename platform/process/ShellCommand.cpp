#include "process/ShellCommand.h"

#include "framework/SystemLoggerSingleton.h"
#include "framework/UnitRoot.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <vector>

#ifdef ZENTAR_HOST_BUILD
// Host builds only: on the unit a command runs as given.
namespace {
// Splits on whitespace only; quotes and operators in the command stay ordinary characters of a
// word.
std::vector<std::string> words(const std::string& command)
{
    std::istringstream in(command);
    std::vector<std::string> result;
    std::string word;
    while (in >> word)
        result.push_back(word);
    return result;
}

// Each embedded quote becomes '\'' so "it's" turns into 'it'\''s'.
std::string quote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool actsOnTheMachine(const std::string& program)
{
    static const char* machineWide[] = {"reboot", "halt", "poweroff", "mount", "umount"};
    for (const char* name : machineWide)
        if (program == name || program == std::string("/sbin/") + name || program == std::string("/bin/") + name)
            return true;
    return program.rfind("/etc/init.d/", 0) == 0;
}

// Init scripts keep their path inside the root; any other program becomes the root's /sbin/<last
// component>, so /bin/mount maps to the root's sbin/mount.
std::string standIn(const std::string& program)
{
    if (program.rfind("/etc/init.d/", 0) == 0)
        return UnitRoot::path(program);
    return UnitRoot::path("/sbin/" + program.substr(program.rfind('/') + 1));
}
}  // namespace
#endif

ShellCommand::ShellCommand(bool testMode) : _testMode(testMode) {}

std::string ShellCommand::resolve(const std::string& command) const
{
#ifndef ZENTAR_HOST_BUILD
    return command;
#else
    std::vector<std::string> parts = words(command);
    if (parts.empty())
        return std::string();
    if (!UnitRoot::isSet()) {
        if (!_testMode)
            return command;
        // Without a root in test mode, only the single word sync survives; even "sync -f" is only
        // logged.
        return parts.size() == 1 && parts[0] == "sync" ? command : std::string();
    }
    if (actsOnTheMachine(parts[0])) {
        std::string program = standIn(parts[0]);
        if (access(program.c_str(), X_OK) != 0)
            return std::string();
        parts[0] = program;
    }
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty())
            line += ' ';
        line += quote(part[0] == '/' && part.rfind(UnitRoot::directory() + "/", 0) != 0 ? UnitRoot::path(part) : part);
    }
    return line;
#endif
}

int ShellCommand::run(const std::string& command) const
{
    std::string line = resolve(command);
    if (line.empty()) {
        SystemLoggerSingleton::Instance().notice("ShellCommand::run not run on this machine: %s\n", command.c_str());
        return 0;
    }
    SystemLoggerSingleton::Instance().debug(1, "ShellCommand::run %s\n", line.c_str());
    return std::system(line.c_str());
}
