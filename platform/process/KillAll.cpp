/*
 * Finds processes by name through /proc, signals them, then polls until they are gone. killAll
 * calls findProcesses once to pick the targets and again on each poll. findProcesses keeps a
 * numeric /proc entry only when hasName, isRunning and belongsToTheUnit all accept it, and skips
 * the caller's own PID. A process that ends between these steps reads as empty and drops out.
 */
#include "process/KillAll.h"

#include "framework/UnitRoot.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

namespace {
// What can be read of a process's file: empty, or cut short, when the process ends meanwhile
// (reads then fail with ESRCH). Bounded: an environment can be large.
std::string readProcFile(pid_t pid, const char* file)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::string();
    std::string text;
    char buffer[4096];
    // Stops once 1 MiB has been gathered; the last read can carry it up to 4095 bytes beyond that.
    while (text.size() < (std::size_t(1) << 20)) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        // A read cut short by a signal is retried; any other failure, or end of file, ends the
        // text.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    close(descriptor);
    return text;
}

// A zombie has ended already; only its parent's wait is missing.
bool isRunning(pid_t pid)
{
    const std::string stat = readProcFile(pid, "stat");
    // The command name in parentheses may itself hold ')', so the last one marks its end, and the
    // state letter follows one space later: "12 (a) b) S 1" gives 'S'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

bool hasName(pid_t pid, const std::string& name, ProcessNameMatchType matchType)
{
    if (matchType == matchCommandName) {
        // comm ends with a newline that the given name lacks.
        std::string command = readProcFile(pid, "comm");
        if (!command.empty() && command.back() == '\n')
            command.pop_back();
        return command == name;
    }
    const std::string arguments = readProcFile(pid, "cmdline");
    // Only the first NUL-separated argument counts. Without a '/', rfind gives npos and npos + 1
    // wraps to 0, so "/usr/bin/x" and "x" both give "x".
    const std::string program = arguments.substr(0, arguments.find('\0'));
    return !program.empty() && program.substr(program.rfind('/') + 1) == name;
}

bool belongsToTheUnit(pid_t pid)
{
#ifdef ZENTAR_HOST_BUILD
    if (!UnitRoot::isSet())
        return true;
    const std::string wanted = "ZENTAR_ROOT=" + UnitRoot::directory();
    const std::string environment = readProcFile(pid, "environ");
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        std::string entry = environment.substr(start, end - start);
        // Only the first ZENTAR_ROOT entry decides. Trailing slashes are dropped down to the
        // wanted length, so "ZENTAR_ROOT=/tmp/u//" matches the root /tmp/u. A process without the
        // variable is not the unit's.
        if (entry.rfind("ZENTAR_ROOT=", 0) == 0) {
            while (entry.size() > wanted.size() && entry.back() == '/')
                entry.pop_back();
            return entry == wanted;
        }
        start = end + 1;
    }
    return false;
#else
    (void)pid;
    return true;
#endif
}

struct DirClose {
    void operator()(DIR* directory) const { closedir(directory); }
};

// -1 when /proc cannot be read.
int findProcesses(const std::string& name, ProcessNameMatchType matchType, std::vector<pid_t>& found)
{
    std::unique_ptr<DIR, DirClose> proc(opendir("/proc"));
    if (!proc)
        return -1;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc.get())) {
        // Only numeric entries of /proc are processes.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const pid_t pid = pid_t(std::stol(entry->d_name));
        if (pid == self || !hasName(pid, name, matchType) || !isRunning(pid) || !belongsToTheUnit(pid))
            continue;
        found.push_back(pid);
    }
    return 0;
}
}  // namespace

// An empty name signals nothing and reports 0. Signals go out once, and the wait is split into
// polls sleeps: 2000000 over 40 polls sleeps 50000 microseconds each. The table is looked at up to
// polls + 1 times, returning at the first empty look.
int killAll(const std::string& name, int signal, unsigned waitMicroseconds, long polls, ProcessNameMatchType matchType)
{
    if (name.empty())
        return 0;
    std::vector<pid_t> targets;
    if (findProcesses(name, matchType, targets) < 0)
        return -1;
    for (pid_t pid : targets)
        kill(pid, signal);
    if (polls < 1)
        polls = 1;
    const useconds_t interval = useconds_t(waitMicroseconds / unsigned(polls));
    for (long poll = 0;; ++poll) {
        std::vector<pid_t> left;
        if (findProcesses(name, matchType, left) < 0)
            return -1;
        if (left.empty() || poll >= polls)
            return int(left.size());
        usleep(interval);
    }
}
