/*
 * Runs a civetweb server for a request callback. start turns the option pairs into civetweb's
 * null-terminated list, with this object as user data, so the init_context and log_message
 * callbacks can find it. While start is in progress, civetweb's log messages are collected under
 * _startMutex. A failed start closes the listening sockets it opened and reports the error text
 * with those messages. handleRequest hands each request to the callback on a worker thread and
 * turns a thrown exception into a 500. stop keeps a ListenerWaker over the recorded listener
 * addresses while mg_stop runs.
 */
#include "http/CivetwebContext.h"

#include "framework/SystemLoggerSingleton.h"
#include "http/ListenerWaker.h"
#include "http/ListeningPorts.h"
#include "http/OpenDescriptors.h"

#include <civetweb.h>

#include <stdexcept>
#include <utility>

namespace {

// Gives civetweb's listening_ports value, or an empty string when the option is absent.
std::string listeningPortsValue(const CivetwebContext::Options& options)
{
    for (const auto& option : options) {
        if (option.first == "listening_ports")
            return option.second;
    }
    return std::string();
}

}  // namespace

CivetwebContext::CivetwebContext(RequestCallback onRequest) : _onRequest(std::move(onRequest))
{
    // A function-local static, so mg_init_library runs once per process however many contexts are
    // built.
    static const unsigned initialised = mg_init_library(0);
    (void)initialised;
}

CivetwebContext::~CivetwebContext()
{
    stop();
}

std::string CivetwebContext::start(const Options& options)
{
    stop();
    std::vector<const char*> list;
    for (const auto& option : options) {
        // The list points into the strings of options, which remain alive for the whole mg_start2
        // call that reads them.
        list.push_back(option.first.c_str());
        list.push_back(option.second.c_str());
    }
    // civetweb reads name/value pairs until a null name.
    list.push_back(nullptr);

    mg_callbacks callbacks{};
    callbacks.init_context = registerHandler;
    callbacks.log_message = logMessage;
    mg_init_data init{&callbacks, this, list.data()};
    char text[256] = "";
    unsigned code = 0;
    mg_error_data error{&code, text, sizeof text};
    {
        std::lock_guard<std::mutex> lock(_startMutex);
        // Set before mg_start2 so that messages logged during startup, from any thread, are
        // collected rather than logged as errors.
        _starting = true;
        _startMessages.clear();
    }
    // A record of the open descriptors taken before starting, so that after a failure
    // closeNewListeners can find the listening sockets the attempt left open.
    const OpenDescriptors descriptorsBefore;
    _context = mg_start2(&init, &error);
    // This lock is held to the end of the function, so logMessage cannot append while
    // _startMessages is read.
    std::lock_guard<std::mutex> lock(_startMutex);
    _starting = false;
    const ListeningPorts listening(listeningPortsValue(options));
    if (_context != nullptr) {
        // Records where a connection reaches each bound port, for the waker in stop.
        _listeners = listening.connectAddresses(boundPorts());
        return std::string();
    }
    descriptorsBefore.closeNewListeners(listening.ports());

    // Example: text "x" and collected messages "x" and "y" give "x: y"; a message equal to the
    // text is not repeated.
    std::string failure = text[0] ? text : "civetweb did not start";
    for (const auto& message : _startMessages) {
        if (message != text)
            failure += ": " + message;
    }
    return failure;
}

void CivetwebContext::stop()
{
    if (_context == nullptr)
        return;
    {
        // The waker lives exactly as long as mg_stop runs.
        ListenerWaker waker(_listeners);
        mg_stop(_context);
    }
    _context = nullptr;
    _listeners.clear();
}

std::vector<int> CivetwebContext::boundPorts() const
{
    std::vector<int> ports;
    if (_context == nullptr)
        return ports;
    mg_server_port found[16];
    // At most 16 ports are read; a negative count from civetweb leaves the list empty.
    const int count = mg_get_server_ports(_context, 16, found);
    for (int i = 0; i < count; ++i)
        ports.push_back(found[i].port);
    return ports;
}

// Before any request is taken, so that none misses the handler.
void CivetwebContext::registerHandler(const ::mg_context* context)
{
    // The user data is the this that start passed in mg_init_data.
    auto* self = static_cast<CivetwebContext*>(mg_get_user_data(context));
    mg_set_request_handler(const_cast<::mg_context*>(context), "/", handleRequest, self);
}

int CivetwebContext::handleRequest(::mg_connection* connection, void* self)
{
    // Nothing may unwind into civetweb's C code.
    try {
        return static_cast<CivetwebContext*>(self)->_onRequest(connection);
    } catch (const std::exception& error) {
        SystemLoggerSingleton::Instance().error("HTTP request failed: %s", error.what());
        // Only std::exception is caught here.
        mg_send_http_error(connection, 500, "%s", "Internal Server Error");
        return 500;
    }
}

int CivetwebContext::logMessage(const ::mg_connection* connection, const char* message)
{
    // A message with no connection cannot be tied to a context and goes straight to the error log.
    auto* self = connection ? static_cast<CivetwebContext*>(mg_get_user_data(mg_get_context(connection))) : nullptr;
    if (self != nullptr) {
        std::lock_guard<std::mutex> lock(self->_startMutex);
        if (self->_starting) {
            // The caller of start() gets these with the failure.
            self->_startMessages.emplace_back(message);
            SystemLoggerSingleton::Instance().debug(1, "civetweb: %s", message);
            // Returning nonzero tells civetweb the message was handled.
            return 1;
        }
    }
    SystemLoggerSingleton::Instance().error("civetweb: %s", message);
    return 1;
}
