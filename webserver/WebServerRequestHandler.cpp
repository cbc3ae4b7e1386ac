#include "WebServerRequestHandler.h"

#include "FirmwareUpload.h"
#include "HttpReply.h"
#include "RegularExpression.h"
#include "SystemLoggerSingleton.h"
#include "UnitRoot.h"
#include "ZentarIndexWebPage.h"

#include <fcntl.h>
#include <sys/mman.h>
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

// A file name is shown in the page as text, never as markup.
std::string htmlText(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) : _descriptor(descriptor) {}
    ~Descriptor()
    {
        if (_descriptor >= 0)
            close(_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _descriptor; }

private:
    int _descriptor;
};

}  // namespace

int WebServerRequestHandler::eventHandler(mongoose::mg_connection* connection, mongoose::mg_event event)
{
    auto* handler = static_cast<WebServerRequestHandler*>(connection->server_param);
    switch (event) {
    case mongoose::MG_AUTH:
        return handler->_refuseAll ? mongoose::MG_FALSE : mongoose::MG_TRUE;
    case mongoose::MG_REQUEST:
        return handler->handleRequest(connection) ? mongoose::MG_TRUE : mongoose::MG_FALSE;
    default:
        return mongoose::MG_FALSE;
    }
}

bool WebServerRequestHandler::handleRequest(mongoose::mg_connection* connection)
{
    const std::string uri = connection->uri ? connection->uri : "";
    if (uri == "/") {
        answerIndex(connection);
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
        ZentarIndexWebPage indexPage(pageText, postedText);
        const bool accepted = indexPage.process();
        HttpReply::send(connection, accepted ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad request", pageText.str());
    } catch (const std::exception& exception) {
        HttpReply::send(connection, "HTTP/1.1 500 Internal Error", exception.what());
    }
}

void WebServerRequestHandler::answerLog(mongoose::mg_connection* connection)
{
    const std::string path = UnitRoot::path(logFile);
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
    // An empty log cannot be mapped, but it is no failure.
    if (status.st_size > 0) {
        void* bytes = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (bytes == MAP_FAILED) {
            HttpReply::sendError(connection, "mmap failed. ", std::strerror(errno));
            return;
        }
        body.append(static_cast<const char*>(bytes), size_t(status.st_size));
        munmap(bytes, size_t(status.st_size));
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
    // The updater starts with the signal dispositions and mask a fresh program has.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execv(program.c_str(), argv.data());
    SystemLoggerSingleton::Instance().error("WebServerRequestHandler::startUpdater cannot run %s: %s\n",
                                            program.c_str(), std::strerror(errno));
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
