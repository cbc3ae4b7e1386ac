#pragma once

#include <string>

// Runs the system's shell commands ("sync", "reboot", "cp ...", the init scripts).
//
// On the unit a command runs as given. On a PC the host is never touched: under a unit root
// (ZENTAR_ROOT) every absolute path of the command is taken inside the root, and the commands
// that act on the whole machine (reboot, halt, mount, umount, the init scripts) run only as the
// root's stand-ins (its /sbin/<name> or /etc/init.d/<script>), or are only logged when the
// root has none. In test mode without a unit root only "sync" runs; the rest is logged.
class ShellCommand {
public:
    explicit ShellCommand(bool testMode);

    // The exit status as system() gives it; 0 for a command that was only logged.
    int run(const std::string& command) const;
    // The command line that run() would hand to the shell, or empty when it would only log it.
    std::string resolve(const std::string& command) const;

private:
    bool _testMode;
};
