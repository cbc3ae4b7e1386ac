#pragma once

#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <utility>
#include <vector>

struct mg_connection;  // civetweb's
struct mg_context;

// A running civetweb server; its options are fixed, so new options mean a new context. Each
// request goes to the request callback on a worker thread: 0 from it leaves the request to
// civetweb (static files, CGI).
class CivetwebContext {
public:
    using RequestCallback = std::function<int(::mg_connection*)>;
    using Options = std::vector<std::pair<std::string, std::string>>;

    explicit CivetwebContext(RequestCallback onRequest);
    ~CivetwebContext();
    CivetwebContext(const CivetwebContext&) = delete;
    CivetwebContext& operator=(const CivetwebContext&) = delete;

    // Empty on success, else civetweb's error text with the details it logged.
    std::string start(const Options& options);
    // Waits for every worker to return.
    void stop();
    bool running() const { return _context != nullptr; }
    // In the order of the listening ports option.
    std::vector<int> boundPorts() const;

private:
    static void registerHandler(const ::mg_context* context);
    static int handleRequest(::mg_connection* connection, void* self);
    static int logMessage(const ::mg_connection* connection, const char* message);

    RequestCallback _onRequest;
    ::mg_context* _context = nullptr;
    std::vector<sockaddr_in> _listeners;  // where a connection reaches each listening socket

    std::mutex _startMutex;  // civetweb logs from its own threads too
    bool _starting = false;
    std::vector<std::string> _startMessages;
};
