#pragma once

#include <string>
#include <vector>

// A built program run as a person runs it from the unit's shell, its output captured.
struct ToolOutcome {
    int status = -1;
    std::string out, err;
};

namespace ToolProcess {
// Runs the program of that name from the build's program directory.
ToolOutcome run(const std::string& program, const std::vector<std::string>& arguments);
// Runs it with "--testMode on" in front of the arguments.
ToolOutcome runTest(const std::string& program, const std::vector<std::string>& arguments);
// unitsim with the words; true when it succeeded.
bool unitsim(const std::vector<std::string>& words);
// Starts the program and gives its process id; -1 on failure.
int start(const std::string& program, const std::vector<std::string>& arguments);
// The status of a started program after SIGTERM; -1 when it did not end normally in time.
int terminate(int pid);
std::string path(const std::string& program);
}  // namespace ToolProcess
