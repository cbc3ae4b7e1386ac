/*
 * Checks that Application turns the shared command-line options into process logger settings and a
 * foreground flag, and that bad command lines fail with an exact runtime_error text. It also
 * checks that ThreadedApplication's start returns once its signal handler thread catches SIGTERM,
 * and that start passes on what run throws. Each test builds a null-terminated char* array over
 * its own strings with argv, then constructs the application and calls initialise or start. The
 * process logger is a singleton, so what one application sets stays visible to the next.
 */
#include "framework/Application.h"
#include "framework/LogCapture.h"
#include "framework/SignalHandlerThread.h"
#include "framework/SystemLoggerSingleton.h"
#include "framework/ThreadedApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

// The pointers lead into each string's own buffer, so words must outlive them and must not be
// resized meanwhile. The trailing null matches a real argv, and callers pass words.size() as argc,
// which leaves it out.
std::vector<char*> argv(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    return pointers;
}

TEST(Application, CommonOptionsSetUpTheProcessLogger)
{
    std::vector<std::string> words{"prog", "--log=debug", "--verbose", "3", "--foreground=on", "-t", "yes"};
    auto pointers = argv(words);
    Application application(static_cast<int>(words.size()), pointers.data(), "prog");
    // Declared before initialise because initialise is where the words are parsed; an undeclared
    // -t is refused as unknown, as the --nothing case below shows.
    application.getArgs().addArg('t', "testMode", "off", Args::Valued);
    application.initialise();
    SystemLogger& logger = SystemLoggerSingleton::Instance();
    EXPECT_EQ(SystemLogInterface::Debug, logger.getThreshold());
    EXPECT_EQ(3, logger.getDebugDetail());
    EXPECT_TRUE(application.isInTheForeground());
    EXPECT_EQ("yes", application.getArgs().getValue("testMode"));

    // Uses the separate-word spellings and the --logLevel name; the same logger singleton moves
    // from Debug to Error.
    std::vector<std::string> background{"prog", "--foreground", "off", "--logLevel", "error"};
    auto backgroundPointers = argv(background);
    Application second(static_cast<int>(background.size()), backgroundPointers.data(), "prog");
    second.initialise();
    EXPECT_FALSE(second.isInTheForeground());
    EXPECT_EQ(SystemLogInterface::Error, logger.getThreshold());
}

TEST(Application, BadCommandLinesThrowAClearError)
{
    struct {
        std::vector<std::string> words;
        const char* text;
    } cases[] = {{{"prog", "--log"}, "Args::parse option --log needs a value"},
                 {{"prog", "--log=loud"}, "Application::initialise unknown log level \"loud\""},
                 {{"prog", "--nothing"}, "Args::parse unknown option --nothing"}};
    for (auto& c : cases) {
        auto pointers = argv(c.words);
        Application application(static_cast<int>(c.words.size()), pointers.data(), "prog");
        try {
            application.initialise();
            // Reached only if initialise returned normally; the catch compares the whole message,
            // including the name of the function that raised it.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(c.text, error.what());
        }
    }
}

// run either throws at once or sends SIGTERM to its own process and then blocks in wait on the
// signal handler thread, so start can return only after that thread has handled the signal.
class WaitsForSignal : public ThreadedApplication {
public:
    WaitsForSignal(int argc, char** argv, bool fail) : ThreadedApplication(argc, argv, "waiter"), _fail(fail) {}
    // Set before the optional throw, so both tests can see that run was reached.
    bool ran = false;

protected:
    void run() override
    {
        ran = true;
        if (_fail)
            throw std::runtime_error("Waiter::run failed");
        kill(getpid(), SIGTERM);
        getSignalHandlerThread()->wait();
    }

private:
    bool _fail;
};

TEST(ThreadedApplication, RunEndsWhenTheSignalHandlerThreadCatchesATerminationSignal)
{
    std::vector<std::string> words{"waiter", "--foreground=on"};
    auto pointers = argv(words);
    WaitsForSignal application(static_cast<int>(words.size()), pointers.data(), false);
    LogCapture log;
    application.start(0.05, 0.0);
    EXPECT_TRUE(application.ran);
    // Signal 15 in the logged text is SIGTERM's number on Linux.
    EXPECT_TRUE(log.mentions("SignalHandlerThread::run caught signal 15"));
    auto* handler = static_cast<SignalHandlerThread*>(application.getSignalHandlerThread());
    EXPECT_EQ(SIGTERM, handler->getSignal());
}

TEST(ThreadedApplication, ExceptionsOfRunPassThroughAndTheThreadsStop)
{
    std::vector<std::string> words{"waiter"};
    auto pointers = argv(words);
    WaitsForSignal application(static_cast<int>(words.size()), pointers.data(), true);
    EXPECT_THROW(application.start(0.05, 0.0), std::runtime_error);
    // Even though the exception left start, the signal handler thread has already finished, so
    // timedWait(0) succeeds without waiting.
    EXPECT_TRUE(application.getSignalHandlerThread()->hasFinished());
    EXPECT_EQ(0, application.getSignalHandlerThread()->timedWait(0) ? 0 : 1);
}

}  // namespace
