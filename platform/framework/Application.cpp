/*
 * Declares the framework's options at construction, then has initialise parse them, create the
 * logger singleton from them and hand over to the subclass's parseArguments. A bad command line is
 * written to standard error and rethrown. --help writes the usage text and ends the process.
 */
#include "framework/Application.h"

#include "framework/SystemLoggerSingleton.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <syslog.h>
#include <unistd.h>

Application::Application(int argc, char** argv, const std::string& name)
    : _name(name), _timer(_threads)
{
    // Skips argv[0], the program's own path.
    for (int i = 1; i < argc; ++i)
        _words.emplace_back(argv[i]);
    _args.addArg('L', "log", "information", Args::Valued, "log level: critical error warning notice information debug");
    // Shares the default of --log; configureLogging prefers this option when both are given.
    _args.addArg(0, "logLevel", "information", Args::Valued, "the same as --log");
    _args.addArg('V', "verbose", "0", Args::Valued, "detail of debug lines, 0 to 4");
    _args.addArg('F', "foreground", "", Args::Valued,
                 "on: log to standard error, off: to syslog (default: on when standard error is a terminal)");
    _args.addArg(0, "help", "", Args::Flag, "this text");
}

Application::~Application() = default;

void Application::vlog(Severity severity, int detail, const char* format, va_list args)
{
    SystemLoggerSingleton::Instance().vlog(severity, detail, format, args);
}

void Application::initialise()
{
    try {
        _args.parse(_words);
        configureLogging();
    } catch (const ArgsError& error) {
        // Logging is not set up yet: the person at the command line must see why.
        std::cerr << _name << ": " << error.what() << " (--help lists the options)" << std::endl;
        throw;
    }
    if (_args.isPresent("help")) {
        writeUsage();
        // Runs after logging is configured, so a bad --log value fails even with --help;
        // parseArguments is never reached.
        std::exit(0);
    }
    parseArguments();
}

void Application::configureLogging()
{
    // With no --foreground option, the default follows whether standard error is a terminal.
    bool foreground = isatty(STDERR_FILENO) != 0;
    if (_args.isPresent("foreground")) {
        std::string value = _args.getValue("foreground");
        // "--foreground=" with an empty value counts as on; any value other than on, yes or true
        // means off.
        foreground = value == "on" || value == "yes" || value == "true" || value.empty();
    }
    int detail = std::atoi(_args.getValue("verbose").c_str());
    // Clamped to 0..4: "7" gives 4, "-2" gives 0, and text that is not a number gives 0 through
    // atoi.
    detail = detail < 0 ? 0 : detail > 4 ? 4 : detail;
    SystemLogger& logger = SystemLoggerSingleton::Create(_name, foreground, LOG_PID | LOG_CONS | LOG_ODELAY, detail);

    std::string levelOption = _args.isPresent("logLevel") ? "logLevel" : "log";
    std::string level = _args.getValue(levelOption);
    Severity threshold;
    if (!SystemLogger::severityFromName(level, threshold))
        throw ArgsError("Application::initialise unknown log level \"" + level + "\"");
    logger.setThreshold(threshold);
}

bool Application::isInTheForeground() const { return SystemLoggerSingleton::Instance().isForeground(); }

void Application::displayUsage() {}

void Application::parseArguments() {}

void Application::run() {}

void Application::writeUsage()
{
    std::cerr << "Usage: " << _name << " [options]\n" << _args.usage();
    displayUsage();
}
