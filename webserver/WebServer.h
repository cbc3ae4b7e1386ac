#pragma once

#include "http/mongoose.h"
#include "webserver/OptionList.h"
#include "webserver/WebServerRequestHandler.h"

#include <memory>
#include <string>

// The webserver program: options from the command line and a configuration file, the
// password-file editor, and the poll loop that runs until a signal ends it.
class WebServer {
public:
    static const char* const _mongooseVersion;
    static constexpr std::size_t _serverNameSize = 50;

    WebServer(int argc, char** argv);
    // The program's exit status.
    int run();

    // The options that name files: relative values are taken from the configuration file's
    // directory.
    static const char* const _pathOptions[];

private:
    struct Exit {
        int status;
    };
    struct ServerDestroyer {
        void operator()(mongoose::mg_server* server) const { mongoose::mg_destroy_server(&server); }
    };

    [[noreturn]] void usage() const;
    [[noreturn]] static void die(const std::string& message);
    void setOption(const std::string& name, const std::string& value);
    void processCommandLine();
    void readConfigurationFile(bool mustExist);
    std::string absolute(const std::string& value) const;
    void makePathsAbsolute();
    void checkDocumentRoot();
    void verifyPaths() const;
    void applyOptions();
    void serve();

    static void signalHandler(int signalNumber);

    int _argc;
    char** _argv;
    std::string _serverName;
    std::string _configurationFile;
    OptionList _options;
    WebServerRequestHandler _handler;
    std::unique_ptr<mongoose::mg_server, ServerDestroyer> _server;
};
