#pragma once

#include "http/mongoose.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A directory under /tmp, removed with its contents.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return _path; }
    // Writes bytes to a file in the directory; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string _path;
};

// curl as a separate process, its standard output collected. Only 127.0.0.1 is ever asked.
class CurlProcess {
public:
    struct Result {
        int exitCode = -1;
        std::string output;
    };

    explicit CurlProcess(const std::vector<std::string>& arguments);
    ~CurlProcess();
    CurlProcess(const CurlProcess&) = delete;
    CurlProcess& operator=(const CurlProcess&) = delete;

    // Waits for curl (it gives up by itself after a bounded time).
    Result finish();

private:
    int _pid = -1;
    int _output = -1;
};

// A response as "curl -i" shows it, after any "100 Continue".
struct HttpResponse {
    std::string statusLine;
    std::string headers;  // the lines after the status line, each ending in CRLF
    std::string body;
    static HttpResponse parse(const std::string& raw);
};

// Polls a server on its own thread until destroyed.
class PollThread {
public:
    explicit PollThread(mongoose::mg_server* server);
    ~PollThread();
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    std::thread::id id() const { return _thread.get_id(); }

private:
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Writes a whole answer the way the web server does.
void answer(mongoose::mg_connection* conn, const std::string& statusLine, const std::string& body);
