/*
 * Runs the server program: run creates the mongoose server, handles the -A password editor and
 * help, then gathers options from defaults, the configuration file and command-line pairs,
 * rewrites path options as absolute, checks the paths, passes every option to mongoose and polls
 * until a signal. Errors end the program by throwing Exit from usage or die, which run turns into
 * its return status, so no step after a failure runs. _options is the state each step reads or
 * writes, and a later set replaces an earlier one.
 */
#include "webserver/WebServer.h"

#include "webserver/ConfigurationFile.h"
#include "webserver/modify_passwords_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

const char* const WebServer::_mongooseVersion = "5.6";
// The list ends in null so makePathsAbsolute can loop to its end.
const char* const WebServer::_pathOptions[] = {"document_root",    "dav_auth_file",    "cgi_interpreter",
                                               "access_log_file",  "global_auth_file", "ssl_certificate",
                                               nullptr};

namespace {

const char* const documentRootOption = "document_root";
const char* const listeningPortOption = "listening_port";
const char* const defaultDocumentRoot = ".";
const char* const defaultListeningPort = "8080";

// The signal that ends the poll loop; 0 while serving.
volatile std::sig_atomic_t exitSignal = 0;

bool isDirectory(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Compares only as many bytes as the prefix holds, so "-psn_123" starts with "-psn_".
bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

WebServer::WebServer(int argc, char** argv) : _argc(argc), _argv(argv)
{
    char name[_serverNameSize];
    std::snprintf(name, sizeof name, "Mongoose web server v.%s%s", _mongooseVersion, "");
    _serverName = name;
}

int WebServer::run()
{
    try {
        // The handler object goes in as the server parameter; eventHandler reads it back from each
        // connection.
        _server.reset(mongoose::mg_create_server(&_handler, &WebServerRequestHandler::eventHandler));
        if (!_server)
            die("Failed to start Mongoose.");
        _handler.setServer(_server.get());

        if (_argc > 1 && std::strcmp(_argv[1], "-A") == 0) {
            // -A needs exactly four arguments after it: file, realm, user and password.
            if (_argc != 6)
                usage();
            return modify_passwords_file(_argv[2], _argv[3], _argv[4], _argv[5]) ? 0 : 1;
        }
        if (_argc == 2 && (std::strcmp(_argv[1], "-h") == 0 || std::strcmp(_argv[1], "--help") == 0))
            usage();

        processCommandLine();
        makePathsAbsolute();
        checkDocumentRoot();
        verifyPaths();
        applyOptions();
        serve();
        return 0;
    } catch (const Exit& exit) {
        return exit.status;
    }
}

void WebServer::usage() const
{
    std::fprintf(stderr, "Mongoose version %s, built on %s\n", _mongooseVersion, __DATE__);
    std::fprintf(stderr, "Usage:\n");
    std::fprintf(stderr, "  mongoose -A <htpasswd_file> <realm> <user> <passwd>\n");
    std::fprintf(stderr, "  mongoose [config_file]\n");
    std::fprintf(stderr, "  mongoose [-option value ...]\n");
    std::fprintf(stderr, "\nOPTIONS:\n");
    const char** names = mongoose::mg_get_valid_option_names();
    // Names come in pairs of option name and default value, ended by a null name.
    for (int i = 0; names[i] != nullptr; i += 2)
        std::fprintf(stderr, "  -%s %s\n", names[i], names[i + 1] ? names[i + 1] : "<empty>");
    throw Exit{1};
}

void WebServer::die(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    throw Exit{1};
}

void WebServer::setOption(const std::string& name, const std::string& value)
{
    if (!_options.set(name, value))
        die("Too many options specified");
}

void WebServer::processCommandLine()
{
    // Defaults go in first, so the file and command line replace them without changing their
    // position.
    setOption(documentRootOption, defaultDocumentRoot);
    setOption(listeningPortOption, defaultListeningPort);

    int firstOption = 1;
    const bool configurationFileGiven = _argc > 1 && _argv[1][0] != '-';
    if (configurationFileGiven) {
        _configurationFile = _argv[1];
        firstOption = 2;
    } else {
        const char* slash = std::strrchr(_argv[0], '/');
        // Without a file argument the program looks for mongoose.conf beside the path in argv[0]:
        // "/opt/bin/mongoose" gives "/opt/bin/mongoose.conf", and a bare "mongoose" gives
        // "mongoose.conf" in the current directory.
        _configurationFile = slash ? std::string(_argv[0], size_t(slash - _argv[0])) + "/mongoose.conf" : "mongoose.conf";
    }
    readConfigurationFile(configurationFileGiven);

    // An argument starting with "-psn_" is not a file name, so the file was optional, and the rest
    // of the command line is ignored.
    if (_argc > 1 && startsWith(_argv[1], "-psn_"))
        return;
    for (int i = firstOption; i < _argc; i += 2) {
        // Each option needs a "-name" followed by a value; a missing value or a name without "-"
        // ends in usage.
        if (_argv[i][0] != '-' || i + 1 >= _argc)
            usage();
        setOption(_argv[i] + 1, _argv[i + 1]);
    }
}

void WebServer::readConfigurationFile(bool mustExist)
{
    std::ifstream file(_configurationFile);
    if (!file) {
        if (mustExist)
            die("Cannot open config file " + _configurationFile + ": " + std::strerror(errno));
        return;
    }
    std::fprintf(stderr, "Loading config file %s\n", _configurationFile.c_str());
    std::fflush(stderr);
    // Invalid lines are reported on standard output, while a full option list stops the program.
    const bool fits = ConfigurationFile::parse(file, _configurationFile, _options, std::cout);
    std::cout.flush();
    if (!fits)
        die("Too many options specified");
}

// Relative to the configuration file's directory, or the current one when its name has none.
std::string WebServer::absolute(const std::string& value) const
{
    std::string directory;
    const size_t slash = _configurationFile.rfind('/');
    if (slash != std::string::npos) {
        directory = _configurationFile.substr(0, slash);
    } else {
        char current[PATH_MAX];
        directory = getcwd(current, sizeof current) ? current : ".";
    }
    const std::string joined = directory + "/" + value;
    char resolved[PATH_MAX];
    // A path that does not resolve is kept as joined, for the checks to name it.
    return realpath(joined.c_str(), resolved) ? resolved : joined;
}

void WebServer::makePathsAbsolute()
{
    for (int i = 0; _pathOptions[i] != nullptr; ++i) {
        const std::string* value = _options.get(_pathOptions[i]);
        // Empty values and values already starting with "/" are left as they are.
        if (value != nullptr && !value->empty() && (*value)[0] != '/')
            setOption(_pathOptions[i], absolute(*value));
    }
}

void WebServer::checkDocumentRoot()
{
    const std::string* root = _options.get(documentRootOption);
    if (root != nullptr && isDirectory(*root))
        return;
    // A root that is unset or not a directory falls back to the default "." made absolute.
    setOption(documentRootOption, absolute(defaultDocumentRoot));
    std::fprintf(stderr, "Setting document_root to [%s]\n", _options.get(documentRootOption)->c_str());
}

void WebServer::verifyPaths() const
{
    struct Check {
        const char* name;
        bool mustBeDirectory;
        bool required;
    };
    for (const Check& check : {Check{documentRootOption, true, true}, Check{"cgi_interpreter", false, false},
                               Check{"ssl_certificate", false, false}}) {
        const std::string* value = _options.get(check.name);
        // An empty optional path means the feature is off and is not checked; document_root is
        // checked whenever it is set.
        if (value == nullptr || (!check.required && value->empty()))
            continue;
        struct stat status {};
        // errno is cleared first so a successful stat of the right kind leaves 0, while a failed
        // stat leaves its own error, such as ENOENT.
        errno = 0;
        // A path of the wrong kind sets ENOTDIR or EISDIR, so one message covers both kinds of
        // failure.
        if (stat(value->c_str(), &status) == 0 && S_ISDIR(status.st_mode) != check.mustBeDirectory)
            errno = check.mustBeDirectory ? ENOTDIR : EISDIR;
        if (errno == 0)
            continue;
        std::fprintf(stderr,
                     "Invalid path for %s: [%s]: (%s). Make sure that path is either absolute, or it is relative to "
                     "mongoose executable.\n",
                     check.name, value->c_str(), std::strerror(errno));
    }
}

void WebServer::applyOptions()
{
    // Options go to mongoose in the order first set, so the defaults document_root and
    // listening_port go first.
    for (const auto& [name, value] : _options.pairs()) {
        const char* error = mongoose::mg_set_option(_server.get(), name.c_str(), value.c_str());
        if (error == nullptr)
            continue;
        std::fprintf(stderr, "Failed to set option [%s] to [%s]: %s\n", name.c_str(), value.c_str(), error);
        // A port that cannot be used falls back to 8080 so the server still listens.
        if (name == listeningPortOption) {
            const char* again = mongoose::mg_set_option(_server.get(), listeningPortOption, defaultListeningPort);
            std::fprintf(stderr, "Setting %s to [%s]\n", listeningPortOption, defaultListeningPort);
            if (again != nullptr)
                std::fprintf(stderr, "Failed to set option [%s] to [%s]: %s\n", listeningPortOption,
                             defaultListeningPort, again);
        }
        // Serving without the password file asked for would open every page to anybody.
        if (name == "global_auth_file" && !value.empty())
            _handler.refuseAll();
    }
}

void WebServer::serve()
{
    const char* root = mongoose::mg_get_option(_server.get(), documentRootOption);
    if (root != nullptr && chdir(root) != 0)
        std::fprintf(stderr, "Cannot change to %s: %s\n", root, std::strerror(errno));
    // Handlers are installed only after setup, so a signal during option handling keeps its
    // default action.
    signalHandler(0);

    std::printf("%s serving [%s] on port %s\n", _serverName.c_str(), root ? root : "",
                mongoose::mg_get_option(_server.get(), listeningPortOption));
    std::fflush(stdout);

    // Each poll waits at most 1000 ms, so a signal is noticed within about a second.
    while (exitSignal == 0)
        mongoose::mg_poll_server(_server.get(), 1000);

    std::printf("Exiting on signal %d ...", int(exitSignal));
    std::fflush(stdout);
    _server.reset();
    std::printf(" done.\n");
    std::fflush(stdout);
}

// Called with 0 to install itself.
void WebServer::signalHandler(int signalNumber)
{
    // errno is saved and restored because waitpid in the handler may change it under the
    // interrupted code.
    const int savedErrno = errno;
    for (const int handled : {SIGTERM, SIGINT, SIGCHLD})
        if (signalNumber == 0 || signalNumber == handled)
            std::signal(handled, &WebServer::signalHandler);
    if (signalNumber == SIGCHLD) {
        // Every finished child is reaped, since several may end before one SIGCHLD is handled.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    } else if (signalNumber != 0) {
        exitSignal = signalNumber;
    }
    errno = savedErrno;
}
