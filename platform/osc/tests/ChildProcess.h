/*
 * Runs a command as a forked child of the test and reads its standard output back through a pipe.
 * The constructor forks and execs. readLine buffers what arrives in _pending and hands out whole
 * lines under a deadline. waitFor reaps the child without blocking and caches its status, so the
 * destructor knows whether to signal it. The destructor sends SIGTERM, escalates to SIGKILL after
 * five more seconds, and closes the read end.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A program the test starts, with its standard output on a pipe. The destructor stops it if
// it still runs (it is always the test's own child).
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& command)
    {
        int output[2];
        // Both ends are close-on-exec; the descriptor that dup2 makes as stdout in the child does
        // not inherit that flag, so only stdout survives the exec.
        if (pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("ChildProcess: no pipe");
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        _pid = fork();
        if (_pid < 0)
            throw std::runtime_error("ChildProcess: fork failed");
        if (_pid == 0) {
            dup2(output[1], STDOUT_FILENO);
            execvp(argv[0], argv.data());
            // Exit code 127 reports a failed execvp. _exit skips the atexit handlers and the stdio
            // buffers the child copied from the parent.
            _exit(127);
        }
        // The parent drops its write end, so read sees end of file once the child's stdout closes.
        close(output[1]);
        _output = output[0];
    }
    ~ChildProcess()
    {
        if (_pid > 0 && !_exited) {
            kill(_pid, SIGTERM);
            waitFor(5.0);
            if (!_exited) {
                kill(_pid, SIGKILL);
                waitFor(5.0);
            }
        }
        close(_output);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    static bool available(const std::string& program)
    {
        std::string command = "command -v " + program + " >/dev/null 2>&1";
        return system(command.c_str()) == 0;
    }

    // The next line of output; empty when none completes within the time.
    std::string readLine(double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            // A line already buffered is returned before any new poll. A line split across reads
            // waits in _pending until its newline arrives.
            size_t end = _pending.find('\n');
            if (end != std::string::npos) {
                std::string line = _pending.substr(0, end);
                _pending.erase(0, end + 1);
                return line;
            }
            // The remaining time is recomputed each round, so partial reads do not stretch the
            // deadline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
            pollfd entry{_output, POLLIN, 0};
            if (poll(&entry, 1, int(left.count())) != 1)
                return std::string();
            char buffer[4096];
            ssize_t got = read(_output, buffer, sizeof(buffer));
            // A return of 0 means the child closed stdout; any text without a trailing newline
            // stays in _pending.
            if (got <= 0)
                return std::string();
            _pending.append(buffer, size_t(got));
        }
    }

    // The exit status, or -1 when the program has not ended within the time.
    int waitFor(double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!_exited) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _exited = true;
                // A normal exit gives its code; death by a signal gives 128 plus the signal
                // number, e.g. SIGTERM (15) gives 143.
                _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return _status;
    }

private:
    pid_t _pid = -1;
    int _output = -1;
    bool _exited = false;
    int _status = -1;
    std::string _pending;
};
