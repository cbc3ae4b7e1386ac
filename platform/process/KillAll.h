#pragma once

#include <string>

// How killAll compares a process with the name it is given.
enum ProcessNameMatchType {
    // The kernel's command name (/proc/<pid>/comm, at most 15 characters).
    matchCommandName = 0,
    // The last path component of the program the process runs (its first argument).
    matchProgramName = 1,
};

// Sends the signal to every process of that name, then waits up to waitMicroseconds, looking
// again polls times at even intervals, until none of them is left. Returns how many are still
// there (0: all gone; -1: the process table cannot be read).
//
// The calling process is never signalled. On a PC under a unit root (ZENTAR_ROOT) only the
// simulated unit's processes are: those whose environment names the same unit root.
int killAll(const std::string& name, int signal, unsigned waitMicroseconds, long polls, ProcessNameMatchType matchType);
