/*
 * Checks SystemLogger. It covers foreground output to standard error filtered by severity and
 * debug detail, sinks that get every line before any filtering, lines kept whole under concurrent
 * writers, and per-format flood limiting through RepeatedLineLimiter. It also covers severity name
 * lookup and LogCapture on the process logger. StderrToFile points descriptor 2 at a temporary
 * file so exact output bytes can be compared. Its text() restores standard error before reading,
 * so nothing logged afterwards lands in the file.
 */
#include "framework/LogCapture.h"
#include "framework/RepeatedLineLimiter.h"
#include "framework/SystemLogger.h"

#include <gtest/gtest.h>

#include <chrono>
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
        // The template must be writable because mkstemp fills in the Xs.
        char name[] = "/tmp/logtestXXXXXX";
        int descriptor = mkstemp(name);
        _path = name;
        // Flushing first keeps text already buffered for the old standard error out of the file.
        fflush(stderr);
        // The duplicate keeps the original target so restore can put it back.
        _saved = dup(STDERR_FILENO);
        dup2(descriptor, STDERR_FILENO);
        // Descriptor 2 now refers to the file, so the mkstemp descriptor is no longer needed.
        close(descriptor);
    }
    ~StderrToFile()
    {
        restore();
        unlink(_path.c_str());
    }
    std::string text()
    {
        // Restoring before reading keeps later output out of the capture. Since restore sets
        // _saved to -1, the destructor's second call does nothing.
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
    // As the lines below show, the last argument caps debug detail: detail 2 is written and detail
    // 3 is dropped.
    SystemLogger logger("test", true, 0, 2);
    logger.setThreshold(SystemLogInterface::Debug);
    StderrToFile capture;
    logger.notice("Zentar::run %s board found\n", "zentar");
    logger.debug(2, "detail %d shown\n", 2);
    logger.debug(3, "detail %d hidden\n", 3);
    logger.setThreshold(SystemLogInterface::Warning);
    logger.notice("notice hidden\n");
    // A line without its own line end gets one added, and the 600-character line below is written
    // whole, not cut.
    logger.warning("no line end");
    logger.critical("%s", std::string(600, 'x').c_str());
    EXPECT_EQ("Zentar::run zentar board found\ndetail 2 shown\nno line end\n" + std::string(600, 'x') + "\n",
              capture.text());
}

TEST(SystemLogger, SinksSeeEveryLineWhateverTheFilter)
{
    // With the threshold at Critical only "bad" reaches standard error, yet the sink also gets the
    // detail-4 debug line. After removeSink the error line reaches neither the sink nor, being
    // below Critical, the output.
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
    // 800 lines of one format would otherwise be cut down by the repeated-line limit, as the flood
    // test shows.
    logger.setRepeatLimit(1000, std::chrono::hours(1));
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
        // 48 is "writer " (7) + the digit (1) + " line " (6) + the three-digit count (3) + a space
        // (1) + 30 dashes. A line mixed from two writers would differ in length or start.
        EXPECT_EQ(48u, line.size()) << line;
    }
    EXPECT_EQ(800, count);
}

TEST(SystemLogger, AFloodOfLinesFromOneFormatIsBoundedOnTheOutputButNotForSinks)
{
    // A debug detail of 4 lets the debug(4) chatter through.
    SystemLogger logger("test", true, 0, 4);
    logger.setThreshold(SystemLogInterface::Debug);
    struct Sink : LogSink {
        size_t lines = 0;
        void write(SystemLogInterface::Severity, int, const std::string&) override { ++lines; }
    } sink;
    logger.addSink(&sink);
    StderrToFile capture;
    for (int i = 0; i < 1000; ++i) {
        logger.notice("OscServerUdpBase::HandleOffendingPackets dropped a datagram from 127.0.0.1:%d\n", 1000 + i);
        logger.notice("%s\n", i % 2 ? "one line" : "another line");
        logger.debug(4, "per-poll chatter %d\n", i);
    }
    logger.error("a different line\n");
    logger.removeSink(&sink);
    // 1000 rounds of three lines plus the final error make 3001, all seen by the sink despite the
    // limit.
    EXPECT_EQ(3001u, sink.lines);
    std::istringstream lines(capture.text());
    std::string line;
    size_t dropped = 0, one = 0, another = 0, chatter = 0, other = 0;
    while (std::getline(lines, line)) {
        if (line.find("OscServerUdpBase::HandleOffendingPackets") == 0)
            ++dropped;
        else if (line == "one line")
            ++one;
        else if (line == "another line")
            ++another;
        else if (line.find("per-poll chatter") == 0)
            ++chatter;
        else
            ++other;
    }
    // Each kind is cut to 20 lines on the output: the dropped-datagram format despite its changing
    // number, and "one line" and "another line" separately. The debug chatter is not limited, and
    // the single other line is the error.
    EXPECT_EQ(20u, dropped);
    // A format that is only a conversion: each line is its own kind.
    EXPECT_EQ(20u, one);
    EXPECT_EQ(20u, another);
    EXPECT_EQ(1000u, chatter) << "per-poll chatter is asked for on purpose";
    EXPECT_EQ(1u, other);
}

TEST(RepeatedLineLimiter, PassesABurstPerWindowThenReportsWhatItSuppressed)
{
    using Clock = RepeatedLineLimiter::Clock;
    // A burst of 3 lines per 10-second window for each kind, with at most 2 kinds tracked at once.
    RepeatedLineLimiter limiter(3, std::chrono::seconds(10), 2);
    // A fixed time point makes each admit time exact instead of reading the clock.
    const Clock::time_point start{};
    std::vector<std::string> reports;
    int admitted = 0;
    for (int i = 0; i < 100; ++i)
        admitted += limiter.admit("flood", "bad datagram " + std::to_string(i) + "\n", start + std::chrono::milliseconds(i),
                                  reports);
    // Of 100 lines inside one window, 3 pass and 97 are held back, and no report appears until the
    // window ends.
    EXPECT_EQ(3, admitted);
    EXPECT_TRUE(reports.empty());
    // Another kind has its own window, so the flood does not hold it back.
    EXPECT_TRUE(limiter.admit("other", "other\n", start + std::chrono::seconds(1), reports));

    // The window is over: the next line of the kind brings the report, and passes.
    EXPECT_TRUE(limiter.admit("flood", "bad datagram again\n", start + std::chrono::seconds(11), reports));
    // The report gives the held-back count and quotes the first line of the ended window.
    EXPECT_EQ((std::vector<std::string>{
                  "SystemLogger::vlog 97 more lines like this one suppressed: bad datagram 0\n"}),
              reports);

    // More kinds than it keeps: the oldest window goes, reported.
    reports.clear();
    // These join the window opened at 11 seconds, which already passed one line: 2 more pass and 3
    // are held back.
    for (int i = 0; i < 5; ++i)
        limiter.admit("flood", "again\n", start + std::chrono::seconds(12), reports);
    // A third kind exceeds the two kept, so the oldest window, "other" from 1 second, is dropped.
    // It held nothing back, so it adds no report.
    EXPECT_TRUE(limiter.admit("third", "third\n", start + std::chrono::seconds(13), reports));
    // The fourth kind drops the flood window from 11 seconds, whose 3 held-back lines are reported
    // with its first line.
    EXPECT_TRUE(limiter.admit("fourth", "fourth\n", start + std::chrono::seconds(13), reports));
    EXPECT_EQ((std::vector<std::string>{
                  "SystemLogger::vlog 3 more lines like this one suppressed: bad datagram again\n"}),
              reports);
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
    // LogCapture collects what the process logger singleton writes while it exists. contains
    // matches severity and the exact line, mentions matches a substring, and count counts exact
    // lines.
    LogCapture log;
    SystemLoggerSingleton::Instance().debug(4, "Lcd::display 1:%s\n", "192.168.0.1");
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "Lcd::display 1:192.168.0.1\n"));
    EXPECT_TRUE(log.mentions("192.168"));
    EXPECT_EQ(1u, log.count("Lcd::display 1:192.168.0.1\n"));
}

}  // namespace
