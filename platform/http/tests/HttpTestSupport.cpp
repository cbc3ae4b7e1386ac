/*
 * Test helpers for the HTTP server tests: a temporary directory deleted with its contents, a curl
 * child process whose standard output is read through a pipe, a splitter of "curl -i" output into
 * status line, headers and body, a thread that polls a server until destroyed, and a writer of a
 * complete response. A CurlProcess starts curl in its constructor; finish reads the pipe to end of
 * file and then reaps the child, and the destructor kills and reaps it only if finish was never
 * called.
 */
#include "http/tests/HttpTestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TempDirectory::TempDirectory()
{
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
    // rather than a pointer to a literal.
    char name[] = "/tmp/httptestXXXXXX";
    if (mkdtemp(name) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    _path = name;
}

TempDirectory::~TempDirectory()
{
    // Deletes the directory together with every file that write put there.
    std::system(("rm -rf '" + _path + "'").c_str());
}

std::string TempDirectory::write(const std::string& name, const std::string& bytes) const
{
    const std::string file = _path + "/" + name;
    // Binary mode writes the bytes unchanged, NUL and CR included.
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return file;
}

CurlProcess::CurlProcess(const std::vector<std::string>& arguments)
{
    // These options come before the caller's: --noproxy "*" makes curl connect directly even when
    // proxy variables are set, and --max-time 30 bounds the run so that finish cannot wait
    // forever. --silent hides the progress meter, while --show-error still reports failures on
    // standard error.
    std::vector<std::string> words = {"curl", "--silent", "--show-error", "--noproxy", "*", "--max-time", "30"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto descriptor 1 gives curl the
    // write end as its standard output without the close-on-exec flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so curl never waits for input from the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const int failed = posix_spawnp(&_pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or the read loop in finish would never see
    // end of file.
    close(pipeEnds[1]);
    _output = pipeEnds[0];
    if (failed != 0) {
        _pid = -1;
        throw std::runtime_error("curl did not start");
    }
}

CurlProcess::~CurlProcess()
{
    // After finish, _pid is -1 and this step is skipped. Otherwise the child is killed and then
    // reaped by finish, so no zombie is left behind.
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        finish();
    }
    if (_output >= 0)
        close(_output);
}

CurlProcess::Result CurlProcess::finish()
{
    Result result;
    char buffer[65536];
    for (;;) {
        // End of file arrives when curl exits and closes its output. EINTR retries the read; any
        // other error stops the loop and keeps what was read so far.
        const ssize_t got = read(_output, buffer, sizeof buffer);
        if (got > 0)
            result.output.append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    // exitCode stays -1 unless curl exited normally. For example, a curl killed by SIGKILL in the
    // destructor fails WIFEXITED.
    if (_pid > 0 && waitpid(_pid, &status, 0) == _pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    // With _pid at -1, a second finish skips waitpid and the destructor skips kill.
    _pid = -1;
    return result;
}

HttpResponse HttpResponse::parse(const std::string& raw)
{
    std::string rest = raw;
    // rfind at position 0 is a prefix test. Each interim "HTTP/1.1 100" block is dropped through
    // its blank line, so "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK..." continues from
    // "HTTP/1.1 200". A block with no blank line empties rest.
    while (rest.rfind("HTTP/1.1 100", 0) == 0) {
        const size_t end = rest.find("\r\n\r\n");
        rest = end == std::string::npos ? std::string() : rest.substr(end + 4);
    }
    HttpResponse response;
    const size_t lineEnd = rest.find("\r\n");
    const size_t headEnd = rest.find("\r\n\r\n");
    // Text without a status line end or a blank line goes entirely into body, and statusLine and
    // headers stay empty.
    if (lineEnd == std::string::npos || headEnd == std::string::npos) {
        response.body = rest;
        return response;
    }
    response.statusLine = rest.substr(0, lineEnd);
    // For "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nx", lineEnd is 15 and headEnd is 21, so headers is
    // substr(17, 6), which is "A: 1\r\n", and body is "x". With no header lines, the length is 0.
    response.headers = rest.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
    response.body = rest.substr(headEnd + 4);
    return response;
}

PollThread::PollThread(mongoose::mg_server* server)
    : _thread([this, server] {
          // _stop is read only between polls, so the destructor's join waits for the poll in
          // progress to return.
          while (!_stop)
              mongoose::mg_poll_server(server, 50);
      })
{
}

PollThread::~PollThread()
{
    // The flag must be set before join, or the loop would never end.
    _stop = true;
    _thread.join();
}

void answer(mongoose::mg_connection* conn, const std::string& statusLine, const std::string& body)
{
    // The body is sent with mg_write rather than through the format string, so NUL bytes and
    // percent signs pass unchanged and the byte count matches Content-Length.
    mongoose::mg_printf(conn, "%s\r\nContent-Length: %zu\r\nContent-Type: text/html\r\n\r\n", statusLine.c_str(),
                        body.size());
    mongoose::mg_write(conn, body.data(), int(body.size()));
}

// civetweb 1.15 does not free its tables of listening sockets when mg_start2 fails after the
// ports are open (an access control list it refuses, say); LeakSanitizer would blame the test.
extern "C" const char* __lsan_default_suppressions()
{
    // Each line is one suppression rule; a "leak:" rule matches any leak whose allocation stack
    // contains that function.
    return "leak:mg_start2\n";
}
