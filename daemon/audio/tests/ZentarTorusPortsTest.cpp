/*
 * Checks the Zentar snake port set against the register writes it makes and the log lines it
 * emits. The fixture puts a WriteRecorder under register section 0, maps the snake set onto it and
 * starts each test with the button released and no recorded writes. Clock-mode tests look only at
 * offset 8. Reset-button tests set bit 30 at offset 0x40 and poll at chosen seconds through the
 * atomic clock the ClockedTorusPorts was built with. Every poll made while the button has been
 * held longer than ten seconds calls restoreDefaultSettings, which the counting manager turns into
 * a number.
 */
#include "daemon/audio/tests/AudioTestSupport.h"
#include "framework/LogCapture.h"
#include "libhwmap/tests/support/WriteRecorder.h"
#include "sim/PortModels.h"

#include <gtest/gtest.h>

#include <ctime>
#include <utility>

using namespace AudioTestSupport;

namespace {

// A manager that only counts the restores the reset button asks for.
class RestoreCountingManager : public ZentarAudioManagerFpgaControlled {
public:
    explicit RestoreCountingManager(Unit& unit)
        : ZentarAudioManagerFpgaControlled(*unit.switches, *unit.phys, AudioConfiguration::sampleRate96000, nullptr,
                                           unit.routing, true)
    {
    }
    // The real restore is replaced, so a long hold only increments restores; the tests compare
    // that count with the number of polls made past the hold.
    void restoreDefaultSettings() override { ++restores; }
    int restores = 0;
};

// The snake port set of a manager that is not started, on the test's clock, with its writes
// recorded.
class ZentarTorusPortsOnItsRegisters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port models are dropped first, so mapping section 0 below gets the WriteRecorder
        // registered next.
        PortModels::unregisterModels();
        RegisterModels::add(SnakePortSetRegisters::sectionName(0),
                            [this](HardwareMapping&) { return std::make_unique<WriteRecorder>(writes); });
        // Must follow the registration above. The 0x100 bytes cover both registers used here,
        // offset 8 (clock select) and 0x40 (buttons).
        snake.map(0x60002000, 0x100);
        pressButton(false);
        // Clears the write of the release above, so each test sees only its own writes.
        writes.clear();
    }
    void TearDown() override
    {
        snake.unMap();
        RegisterModels::remove(SnakePortSetRegisters::sectionName(0));
    }
    void pressButton(bool pressed, unsigned otherBits = 0)
    {
        // Bit 30 is the reset button; otherBits lets a test fill in the remaining bits.
        ASSERT_TRUE(snake.set(0x40, otherBits | (pressed ? 1u << 30 : 0)));
    }
    void pollAt(std::time_t second)
    {
        // Sets the atomic clock the snake was built with, so the poll reads exactly this second.
        clock = second;
        snake.pollResetButton();
    }

    // Members are built in declaration order. writes must exist before the recorder refers to it,
    // and unit, manager and clock must exist before snake, which refers to all three.
    Writes writes;
    Unit unit;
    RestoreCountingManager manager{unit};
    std::atomic<std::time_t> clock{1000};
    ClockedTorusPorts snake{manager, 1, clock};
};

TEST_F(ZentarTorusPortsOnItsRegisters, ClockModesWriteOnlyTheClockSelectorOrNothing)
{
    struct Case {
        const char* mode;
        std::function<void(ZentarTorusPorts&)> select;
        Writes writes;
        const char* error;
    };
    // Each mode selects a fixed value whatever number it is given: strand slave 5 writes 1 and
    // torus slave 3 writes 7. Unsupported modes write nothing and log their own error.
    const Case cases[] = {
        {"master", [](ZentarTorusPorts& set) { set.setupClockToMasterMode(); }, {{8, 0}}, nullptr},
        {"strand slave", [](ZentarTorusPorts& set) { set.setupClockToStrandSlaveMode(5); }, {{8, 1}}, nullptr},
        {"torus slave", [](ZentarTorusPorts& set) { set.setupClockToTorusSlaveMode(3); }, {{8, 7}}, nullptr},
        {"word clock", [](ZentarTorusPorts& set) { set.setupClockToWordClockSlaveMode(); }, {},
         "ZentarTorusPorts::setupClockToWordClockSlaveMode Not available in Zentar"},
        {"aes3", [](ZentarTorusPorts& set) { set.setupClockToAes3Mode(); }, {},
         "ZentarTorusPorts::setupClockToAes3Mode Not available in Zentar"},
        {"io card aes50", [](ZentarTorusPorts& set) { set.setupClocktoIoCardAes50Mode(); }, {},
         "ZentarTorusPorts::setupClocktoIoCardAes50Mode Not available in Zentar"},
        {"io card cm module", [](ZentarTorusPorts& set) { set.setupClockToIoCardCmModuleOrMezzinineMode(); }, {},
         "ZentarTorusPorts::setupClockToIoCardCmModuleOrMezzinineMode Not available in Zentar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // 0x55 is written by no mode, so a register left alone by an unsupported mode can be told
        // apart.
        ASSERT_TRUE(snake.set(8, 0x55));
        writes.clear();
        // A capture per case, so each case's log checks see only that case's lines.
        LogCapture log;
        // Through the base class, as the audio managers call them.
        c.select(snake);
        EXPECT_EQ(c.writes, writes);
        if (c.error) {
            EXPECT_TRUE(log.contains(SystemLogInterface::Error, c.error));
            EXPECT_EQ(0x55u, snake.getClockSelect());
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

// The hold is measured on the monotonic clock: setting the time of day during a short press
// must not make it a long one.
TEST_F(ZentarTorusPortsOnItsRegisters, TheHoldIsTimedOnTheMonotonicClock)
{
    // Exposes the protected now() through a using-declaration. The ports are built without the
    // test clock, so now() reads the system.
    struct OwnClock : ZentarTorusPorts {
        using ZentarTorusPorts::ZentarTorusPorts;
        using ZentarTorusPorts::now;
    };
    OwnClock ports(manager, 1, true);
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const std::time_t before = monotonic.tv_sec;
    const std::time_t read = ports.now();
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    EXPECT_LE(before, read);
    // The value read must fall between two monotonic readings taken just before and just after it.
    EXPECT_GE(monotonic.tv_sec, read);
}

// Press at 1000. At 1010 the hold is exactly 10 s and nothing is restored. At 1011 (11 s) a
// restore is made, and each further poll while held makes another: 1011 and 1012 bring the count
// to 3. Releasing the button stops the restores and logs "up".
TEST_F(ZentarTorusPortsOnItsRegisters, HoldingExactlyTenSecondsDoesNotRestoreThePollsBeyondDo)
{
    LogCapture log;
    pressButton(true);
    pollAt(1000);
    EXPECT_TRUE(snake.getResetButtonIsPressed());
    EXPECT_EQ(1000, snake.getResetButtonPressedTime());
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "TorusPorts::getStatus reset button down\n"));

    // Polling twice at 1010 shows that equality stays under the threshold however often it is
    // polled.
    for (std::time_t second : {1000, 1005, 1010, 1010})
        pollAt(second);
    EXPECT_EQ(0, manager.restores);
    EXPECT_FALSE(log.contains("TorusPorts::getStatus Reset \n"));
    EXPECT_EQ(1000, snake.getResetButtonPressedTime());

    pollAt(1011);
    EXPECT_EQ(1, manager.restores);
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "TorusPorts::getStatus Reset \n"));
    pollAt(1011);
    pollAt(1012);
    EXPECT_EQ(3, manager.restores);
    EXPECT_EQ(1u, log.count("TorusPorts::getStatus reset button down\n"));

    pressButton(false);
    pollAt(1013);
    EXPECT_EQ(3, manager.restores);
    EXPECT_FALSE(snake.getResetButtonIsPressed());
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "TorusPorts::getStatus reset button up\n"));
}

TEST_F(ZentarTorusPortsOnItsRegisters, AShortPressOnlyLogsDownAndUp)
{
    LogCapture log;
    // A poll while released logs nothing.
    pollAt(990);
    pressButton(true);
    pollAt(1000);
    pollAt(1009);
    pressButton(false);
    pollAt(1009);
    // 30 s after the press began but after its release, so no restore is made: the release ended
    // the timing.
    pollAt(1030);
    EXPECT_EQ(0, manager.restores);
    std::vector<std::string> texts;
    for (const LogCapture::Line& line : log.lines())
        texts.push_back(line.text);
    EXPECT_EQ((std::vector<std::string>{"TorusPorts::getStatus reset button down\n",
                                        "TorusPorts::getStatus reset button up\n"}),
              texts);

    // A second press is timed from its own start.
    pressButton(true);
    // Exactly 10 s after the second press, counted from 2000 and not from the first press at 1000,
    // so there is no restore.
    pollAt(2000);
    pollAt(2010);
    EXPECT_EQ(2000, snake.getResetButtonPressedTime());
    EXPECT_EQ(0, manager.restores);
}

TEST_F(ZentarTorusPortsOnItsRegisters, OnlyBit30OfTheButtonRegisterIsTheResetButton)
{
    // Every bit except 30 set still reads as released.
    pressButton(false, ~(1u << 30));
    pollAt(1000);
    EXPECT_FALSE(snake.getResetButtonIsPressed());
    pressButton(true, 0);
    pollAt(1001);
    EXPECT_TRUE(snake.getResetButtonIsPressed());
}

// A plain AudioManager: a hold past ten seconds still logs the reset, plus a line that this
// manager cannot restore.
TEST_F(ZentarTorusPortsOnItsRegisters, AnOwnerThatCannotRestoreIsReported)
{
    // Frees the fixture's mapping of the same region before plainSnake maps it.
    snake.unMap();
    AudioManager plain(*unit.switches, *unit.phys, AudioConfiguration::sampleRate96000, unit.routing, "PlainManager",
                       true);
    ClockedTorusPorts plainSnake(plain, 1, clock);
    plainSnake.map(0x60002000, 0x100);
    ASSERT_TRUE(plainSnake.set(0x40, 1u << 30));
    LogCapture log;
    clock = 1000;
    plainSnake.pollResetButton();
    clock = 1011;
    plainSnake.pollResetButton();
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "TorusPorts::getStatus Reset \n"));
    EXPECT_TRUE(log.mentions("PlainManager cannot restore the default settings"));
}

}  // namespace
