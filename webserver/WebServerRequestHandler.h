#pragma once

#include "http/mongoose.h"
#include "libpage/WebPage.h"
#include "osc/OscSocketKeeper.h"
#include "webserver/PageTemplate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The web server's own URIs: the configuration page, the unit's status as JSON, the system log, the firmware upload page
// and the upload itself. Everything else is left to the static files of the document root.
class WebServerRequestHandler {
public:
    // Bodies of "/" are at most this long, terminator included.
    static constexpr std::size_t _postedTextSize = 4096;
    // The largest upload read (the server refuses larger bodies).
    static constexpr std::size_t _uploadSize = 64 * 1024 * 1024;
    static constexpr int _pollRoundsBeforeUpdater = 20;

    WebServerRequestHandler() = default;
    WebServerRequestHandler(const WebServerRequestHandler&) = delete;
    WebServerRequestHandler& operator=(const WebServerRequestHandler&) = delete;

    // The handler given to mg_create_server; the server parameter is the handler object.
    static int eventHandler(mongoose::mg_connection* connection, mongoose::mg_event event);

    // Also tells the server which URIs the handler serves (the static files do not wait for
    // it), and which bodies to read for it and how much of them.
    void setServer(mongoose::mg_server* server);
    // Every request is refused (asked for credentials): for when a password file was asked for
    // but could not be put in place. The static files then go through the handler too.
    void refuseAll();

    // True when answered, false to leave the URI to the static files.
    bool handleRequest(mongoose::mg_connection* connection);
    // handleRequest, with an exception answered 500 and logged.
    bool handleRequestSafely(mongoose::mg_connection* connection);

    // The updater's argument list for a stored file.
    static std::vector<std::string> updaterArguments(const std::string& storedPath);

private:
    void answerIndex(mongoose::mg_connection* connection);
    void answerLog(mongoose::mg_connection* connection);
    void answerStatus(mongoose::mg_connection* connection);
    void answerUpload(mongoose::mg_connection* connection);
    void startUpdater(const std::string& storedPath);

    const std::string& documentRoot();
    // Read from the document root on first use and kept.
    const WebPage& page(std::unique_ptr<WebPage>& cache, const char* name);

    mongoose::mg_server* _server = nullptr;
    bool _refuseAll = false;
    std::optional<std::string> _documentRoot;
    std::unique_ptr<WebPage> _updatePage;
    std::unique_ptr<WebPage> _uploadSuccessPage;
    std::unique_ptr<WebPage> _uploadFailurePage;
    // What the pages keep between them: the sockets of their OSC clients (of "/" and
    // "/status.json", one at a time) and the template of "/".
    OscSocketKeeper _oscClientSockets;
    PageTemplate _indexPageTemplate;
};
