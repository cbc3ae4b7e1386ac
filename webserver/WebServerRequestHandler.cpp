#include "webserver/WebServerRequestHandler.h"

#include "framework/FileDescriptor.h"
#include "framework/SystemLoggerSingleton.h"
#include "framework/UnitRoot.h"
#include "libpattern/RegularExpression.h"
#include "webserver/FirmwareUpload.h"
#include "webserver/HttpReply.h"
#include "webserver/ZentarIndexWebPage.h"
#include "webserver/ZentarStatusJson.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

const char* const logFile = "/var/log/messages";
const char* const uploadDirectory = "/tmp/";
const char* const updaterProgram = "/usr/bin/updater";
// What handleRequest answers; everything else is a static file.
const char* const ownUris[] = {"/", "/status.json", "/log", "/update", "/handle_upload_request"};

// Outside text (a file name, the log) is shown in a page as text, never as markup.
void appendHtmlText(std::string& page, const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case '&':
            page += "&amp;";
            break;
        case '<':
            page += "&lt;";
            break;
        case '>':
            page += "&gt;";
            break;
        case '"':
            page += "&quot;";
            break;
        default:
            page += text[i];
        }
    }
}

std::string htmlText(const std::string& text)
{
    std::string escaped;
    appendHtmlText(escaped, text.data(), text.size());
    return escaped;
}


}  // namespace

int WebServerRequestHandler::eventHandler(mongoose::mg_connection* connection, mongoose::mg_event event)
{
    auto* handler = static_cast<WebServerRequestHandler*>(connection->server_param);
    switch (event) {
    case mongoose::MG_AUTH:
        return handler->_refuseAll ? mongoose::MG_FALSE : mongoose::MG_TRUE;
    case mongoose::MG_REQUEST:
        return handler->handleRequestSafely(connection) ? mongoose::MG_TRUE : mongoose::MG_FALSE;
    default:
        return mongoose::MG_FALSE;
    }
}

// The other URIs take no body: a request left to civetweb (a PUT, a post to a CGI script)
// keeps its own. Of a form, one byte past the largest accepted is enough to refuse it.
void WebServerRequestHandler::setServer(mongoose::mg_server* server)
{
    _server = server;
    for (const char* uri : ownUris)
        mongoose::mg_set_handler_uri(server, uri);
    mongoose::mg_set_body_limit(server, "/", _postedTextSize);
    mongoose::mg_set_body_limit(server, "/handle_upload_request", _uploadSize);
}

void WebServerRequestHandler::refuseAll()
{
    _refuseAll = true;
    if (_server != nullptr)
        mongoose::mg_set_handler_uri(_server, nullptr);
}

// Whatever fails in one request (a bad allocation for a huge log, say) is that request's
// failure, answered and logged; the server goes on with the next.
bool WebServerRequestHandler::handleRequestSafely(mongoose::mg_connection* connection)
{
    const char* uri = connection->uri ? connection->uri : "";
    try {
        return handleRequest(connection);
    } catch (const std::exception& exception) {
        SystemLoggerSingleton::Instance().error("WebServerRequestHandler::handleRequest %s failed: %s\n", uri,
                                                exception.what());
        HttpReply::send(connection, "HTTP/1.1 500 Internal Error", exception.what());
    } catch (...) {
        SystemLoggerSingleton::Instance().error("WebServerRequestHandler::handleRequest %s failed\n", uri);
        HttpReply::send(connection, "HTTP/1.1 500 Internal Error", "Internal Error");
    }
    return true;
}

bool WebServerRequestHandler::handleRequest(mongoose::mg_connection* connection)
{
    const std::string uri = connection->uri ? connection->uri : "";
    if (uri == "/") {
        answerIndex(connection);
        return true;
    }
    if (uri == "/status.json") {
        answerStatus(connection);
        return true;
    }
    if (uri == "/log") {
        answerLog(connection);
        return true;
    }
    if (uri == "/update") {
        HttpReply::send(connection, "HTTP/1.1 200 OK", page(_updatePage, "/update.html").getPageText());
        return true;
    }
    if (uri == "/handle_upload_request") {
        answerUpload(connection);
        return true;
    }
    return false;
}

void WebServerRequestHandler::answerIndex(mongoose::mg_connection* connection)
{
    if (connection->content_len >= _postedTextSize) {
        std::ostringstream page;
        ZentarIndexWebPage::writeErrorPage(page, "Posted data too large");
        HttpReply::send(connection, "HTTP/1.1 400 Bad request", page.str());
        return;
    }
    const std::string postedText(connection->content, connection->content_len);
    // Other exceptions than runtime errors (a bad allocation, an invalid OSC argument) are
    // answered the same way: a request must not take the server down.
    try {
        std::ostringstream pageText;
        ZentarIndexWebPage indexPage(pageText, postedText, &_oscClientSockets, &_indexPageTemplate);
        const bool accepted = indexPage.process();
        HttpReply::send(connection, accepted ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad request", pageText.str());
    } catch (const std::exception& exception) {
        HttpReply::send(connection, "HTTP/1.1 500 Internal Error", exception.what());
    }
}

// The page polls it every second or so: never cached, and a unit that does not answer is a 503
// the page can tell from a broken server.
void WebServerRequestHandler::answerStatus(mongoose::mg_connection* connection)
{
    const char* const json = "application/json";
    const char* const noStore = "Cache-Control: no-store\r\n";
    try {
        ZentarStatusJson reader(&_oscClientSockets);
        const std::optional<ControlProtocol::Status> status = reader.read();
        if (!status) {
            HttpReply::send(connection, "HTTP/1.1 503 Service Unavailable",
                            ZentarStatusJson::renderError(ZentarStatusJson::_notAnsweringMessage), json, noStore);
            return;
        }
        HttpReply::send(connection, "HTTP/1.1 200 OK", ZentarStatusJson::render(*status), json, noStore);
    } catch (const std::exception& exception) {
        HttpReply::send(connection, "HTTP/1.1 500 Internal Error", ZentarStatusJson::renderError(exception.what()),
                        json, noStore);
    }
}

// Read, not mapped: a log cut short while it is read (rotated, truncated) only ends the text
// early, where a mapping would end the server with SIGBUS. Its lines are shown as text: a log
// line may hold markup that came from outside (a refused upload's file name).
void WebServerRequestHandler::answerLog(mongoose::mg_connection* connection)
{
    const std::string path = UnitRoot::path(logFile);
    // Not blocking: a FIFO put in the log's place must not hold the server.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        HttpReply::sendError(connection, "open failed. ", std::strerror(errno));
        return;
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        HttpReply::sendError(connection, "fstat failed. ", std::strerror(errno));
        return;
    }
    std::string body = "<http><head><title>ZENTAR</title></head><body><pre><h1>Log</h1>";
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN) {
            HttpReply::sendError(connection, "read failed. ", std::strerror(errno));
            return;
        }
        if (got <= 0)
            break;
        appendHtmlText(body, chunk, size_t(got));
    }
    body += "</pre></body></http>";
    HttpReply::send(connection, "HTTP/1.1 200 Okay", body);
}

void WebServerRequestHandler::answerUpload(mongoose::mg_connection* connection)
{
    const std::vector<std::string> stored =
        FirmwareUpload::store(connection->content, connection->content_len, UnitRoot::path(uploadDirectory));
    if (stored.empty()) {
        HttpReply::send(connection, "HTTP/1.1 200 OK", page(_uploadFailurePage, "/uploadFailure.html").getPageText());
        return;
    }
    // With several files the first is the one installed.
    const std::string& updatePath = stored.front();
    RegularExpression fileName("([$][(]fileName[)])");
    HttpReply::send(connection, "HTTP/1.1 200 OK",
                    fileName.replace(page(_uploadSuccessPage, "/uploadSuccess.html").getPageText(), htmlText(updatePath), 1));
    for (int round = 0; round < _pollRoundsBeforeUpdater; ++round)
        mongoose::mg_poll_server(_server, 1000);
    startUpdater(updatePath);
}

std::vector<std::string> WebServerRequestHandler::updaterArguments(const std::string& storedPath)
{
    return {updaterProgram,
            "--log=debug",
            "--verbose=2",
            "--hardwareXmlPath=/opt/kelvo/nvsetup/etc/xml",
            "--hardwareXmlFilename=zentar.xml",
            "--hardwareXsdFilename=zentar.xsd",
            "--updatePath",
            storedPath};
}

void WebServerRequestHandler::startUpdater(const std::string& storedPath)
{
    const std::string program = UnitRoot::path(updaterProgram);
    std::vector<std::string> arguments = updaterArguments(storedPath);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SystemLoggerSingleton::Instance().notice("WebServerRequestHandler::startUpdater %s --updatePath %s\n",
                                             program.c_str(), storedPath.c_str());
    std::fflush(nullptr);
    // The updater starts with the signal dispositions and mask a fresh program has; if it cannot
    // start, the server goes on with its own (a client gone away must not end it with SIGPIPE).
    struct sigaction pipeAction {};
    struct sigaction serverPipeAction {};
    pipeAction.sa_handler = SIG_DFL;
    sigemptyset(&pipeAction.sa_mask);
    sigaction(SIGPIPE, &pipeAction, &serverPipeAction);
    sigset_t none;
    sigset_t serverMask;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &serverMask);
    execv(program.c_str(), argv.data());
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &serverMask, nullptr);
    sigaction(SIGPIPE, &serverPipeAction, nullptr);
    SystemLoggerSingleton::Instance().error("WebServerRequestHandler::startUpdater cannot run %s: %s\n",
                                            program.c_str(), std::strerror(error));
}

const std::string& WebServerRequestHandler::documentRoot()
{
    if (!_documentRoot) {
        const char* root = _server ? mongoose::mg_get_option(_server, "document_root") : nullptr;
        _documentRoot = root ? root : ".";
    }
    return *_documentRoot;
}

const WebPage& WebServerRequestHandler::page(std::unique_ptr<WebPage>& cache, const char* name)
{
    if (!cache)
        cache = std::make_unique<WebPage>(documentRoot() + name);
    return *cache;
}
