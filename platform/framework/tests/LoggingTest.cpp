#include "LogCapture.h"
#include "SystemLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Sends standard error to a file for the life of the object.
class StderrToFile {
public:
    StderrToFile()
    {
        char name[] = "/tmp/logtestXXXXXX";
        int descriptor = mkstemp(name);
        _path = name;
        fflush(stderr);
        _saved = dup(STDERR_FILENO);
        dup2(descriptor, STDERR_FILENO);
        close(descriptor);
    }
    ~StderrToFile()
    {
        restore();
        unlink(_path.c_str());
    }
    std::string text()
    {
        restore();
        std::ifstream in(_path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        dup2(_saved, STDERR_FILENO);
        close(_saved);
        _saved = -1;
    }
    std::string _path;
    int _saved = -1;
};

TEST(SystemLogger, ForegroundLinesAreWrittenExactlyAsFormattedAndFilteredByLevel)
{
    SystemLogger logger("test", true, 0, 2);
    logger.setThreshold(SystemLogInterface::Debug);
    StderrToFile capture;
    logger.notice("Zentar::run %s board found\n", "zentar");
    logger.debug(2, "detail %d shown\n", 2);
    logger.debug(3, "detail %d hidden\n", 3);
    logger.setThreshold(SystemLogInterface::Warning);
    logger.notice("notice hidden\n");
    logger.warning("no line end");
    logger.critical("%s", std::string(600, 'x').c_str());
    EXPECT_EQ("Zentar::run zentar board found\ndetail 2 shown\nno line end\n" + std::string(600, 'x') + "\n",
              capture.text());
}

TEST(SystemLogger, SinksSeeEveryLineWhateverTheFilter)
{
    SystemLogger logger("test", true, 0, 0);
    logger.setThreshold(SystemLogInterface::Critical);
    struct Sink : LogSink {
        std::vector<std::string> lines;
        void write(SystemLogInterface::Severity, int, const std::string& line) override { lines.push_back(line); }
    } sink;
    logger.addSink(&sink);
    StderrToFile capture;
    logger.debug(4, "chatter %d\n", 4);
    logger.critical("bad\n");
    logger.removeSink(&sink);
    logger.error("after\n");
    EXPECT_EQ((std::vector<std::string>{"chatter 4\n", "bad\n"}), sink.lines);
    EXPECT_EQ("bad\n", capture.text());
}

TEST(SystemLogger, LinesOfManyThreadsStayWhole)
{
    SystemLogger logger("test", true, 0, 0);
    StderrToFile capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i)
                logger.information("writer %d line %03d %s\n", t, i, "------------------------------");
        });
    for (auto& writer : writers)
        writer.join();
    std::istringstream lines(capture.text());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(0u, line.find("writer ")) << line;
        EXPECT_EQ(48u, line.size()) << line;
    }
    EXPECT_EQ(800, count);
}

TEST(SystemLogger, SeverityNames)
{
    struct {
        const char* name;
        bool known;
        SystemLogInterface::Severity severity;
    } cases[] = {{"critical", true, SystemLogInterface::Critical}, {"error", true, SystemLogInterface::Error},
                 {"warning", true, SystemLogInterface::Warning},   {"notice", true, SystemLogInterface::Notice},
                 {"information", true, SystemLogInterface::Information},
                 {"info", true, SystemLogInterface::Information},  {"debug", true, SystemLogInterface::Debug},
                 {"DEBUG", false, SystemLogInterface::Debug},      {"", false, SystemLogInterface::Debug}};
    for (const auto& c : cases) {
        SystemLogInterface::Severity severity = SystemLogInterface::Critical;
        EXPECT_EQ(c.known, SystemLogger::severityFromName(c.name, severity)) << c.name;
        if (c.known) {
            EXPECT_EQ(c.severity, severity) << c.name;
        }
    }
}

TEST(LogCapture, CollectsLinesOfTheProcessLogger)
{
    LogCapture log;
    SystemLoggerSingleton::Instance().debug(4, "Lcd::display 1:%s\n", "192.168.0.1");
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "Lcd::display 1:192.168.0.1\n"));
    EXPECT_TRUE(log.mentions("192.168"));
    EXPECT_EQ(1u, log.count("Lcd::display 1:192.168.0.1\n"));
}

}  // namespace
