#pragma once

#include "framework/Args.h"
#include "framework/SystemLogInterface.h"
#include "framework/Threads.h"
#include "framework/Timer.h"

#include <memory>
#include <string>
#include <vector>

class Thread;
class SystemLogger;

// A program of the system: its options, its logging and its threads.
//
// Options every program has, on top of its own:
//   --log <level> (also --logLevel)  critical, error, warning, notice, information or debug
//   --verbose <0..4>                 detail of debug lines (0 important events .. 4 per poll)
//   --foreground <on|off>            log to standard error (on) or to syslog (off); by default
//                                    a program is in the foreground when standard error is a
//                                    terminal
//   --help                           the usage text
class Application : public SystemLogInterface {
public:
    Application(int argc, char** argv, const std::string& name);
    ~Application() override;

    void vlog(Severity severity, int detail, const char* format, va_list args) override;

    // Parses the command line and sets up logging; then parseArguments(). Throws ArgsError for a
    // bad command line; with --help writes the usage text and ends the process.
    virtual void initialise();
    // The program's own usage lines (written after the framework's).
    virtual void displayUsage();
    virtual void parseArguments();
    virtual void run();

    bool isInTheForeground() const;
    Threads& getThreads() { return _threads; }
    Timer& getTimer() { return _timer; }
    // The signal handler thread of a ThreadedApplication; null otherwise.
    virtual Thread* getSignalHandlerThread() { return nullptr; }
    const std::string& getName() const { return _name; }
    Args& getArgs() { return _args; }
    // The usage text: the framework's options and displayUsage().
    void writeUsage();

protected:
    Args _args;

private:
    void configureLogging();

    std::string _name;
    std::vector<std::string> _words;
    Threads _threads;
    Timer _timer;
};
