/*
 * Runs built programs from TOOLS_BIN_DIR for the tests with posix_spawn, passing on this process's
 * environment. run sends the child's standard output and error to two temporary files, waits for
 * the child and then reads both files back. start returns at once and leaves the child's streams
 * shared with the test. terminate later stops such a child with SIGTERM, or with SIGKILL after 30
 * seconds.
 */
#include "tools/tests/ToolProcess.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The whole file as text; empty when it cannot be opened.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A negative descriptor leaves that stream as the parent's. argv[0] is the full path, because
// posix_spawn does not search PATH. argv points into words, which lives until the call returns.
// Gives -1 when the spawn fails.
int spawn(const std::string& program, const std::vector<std::string>& arguments, int out, int err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    std::vector<std::string> words{ToolProcess::path(program)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

namespace ToolProcess {

std::string path(const std::string& program) { return std::string(TOOLS_BIN_DIR) + "/" + program; }

ToolOutcome run(const std::string& program, const std::vector<std::string>& arguments)
{
    char outPath[] = "/tmp/toolOutXXXXXX";
    char errPath[] = "/tmp/toolErrXXXXXX";
    // mkstemp creates and opens unique files and fills in their names. The names are kept so the
    // files can be read and removed after the descriptors close. If creation fails the descriptor
    // is -1 and spawn leaves that stream unredirected.
    int out = mkstemp(outPath);
    int err = mkstemp(errPath);
    ToolOutcome outcome;
    int pid = spawn(program, arguments, out, err);
    int status = 0;
    // status stays -1 when spawning or waiting fails or the child ends by a signal; only a normal
    // exit gives its code.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    close(out);
    close(err);
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    unlink(outPath);
    unlink(errPath);
    return outcome;
}

ToolOutcome runTest(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{"--testMode", "on"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run(program, words);
}

bool unitsim(const std::vector<std::string>& words) { return run("unitsim", words).status == 0; }

int start(const std::string& program, const std::vector<std::string>& arguments)
{
    return spawn(program, arguments, -1, -1);
}

int terminate(int pid)
{
    // Polls every 20 ms with WNOHANG so a child that ignores SIGTERM cannot block the test. After
    // 30 seconds the child is killed, reaped so no zombie remains, and -1 is returned.
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace ToolProcess
