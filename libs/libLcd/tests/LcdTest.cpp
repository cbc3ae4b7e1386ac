/*
 * Tests Lcd against recording register models and the simulated controller. Each fixture registers
 * a model factory under a unique shared-memory name before mapping and removes it after unmapping.
 * Tests compare three things: the register writes, the 80-character row buffer, and the panel the
 * simulator publishes. ClockedLcd replaces the clock, so a test moves time by whole seconds to
 * allow the next refresh.
 */
#include "framework/Application.h"
#include "framework/LogCapture.h"
#include "libLcd/Lcd.h"
#include "libhwmap/RegisterModels.h"
#include "libhwmap/tests/support/ShmName.h"
#include "libhwmap/tests/support/WriteRecorder.h"
#include "sim/Hd44780Model.h"
#include "sim/LcdPanel.h"
#include "sim/SharedSection.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// An Lcd on the test's clock.
class ClockedLcd : public Lcd {
public:
    using Lcd::Lcd;
    // Starts at 1000, the second of the first refresh; tests add one to let the next display or
    // flush write again.
    std::time_t _now = 1000;

protected:
    // Replacing now() lets the once-a-second refresh rule be exercised without waiting.
    std::time_t now() const override { return _now; }
};

// One Application for every test, built on first use; the argument strings are static, so they
// outlive this call.
Application& application()
{
    static char name[] = "lcdtest";
    static char* argv[] = {name, nullptr};
    static Application instance(1, argv, "lcdtest");
    return instance;
}

// Cuts or pads to the 40-character row, e.g. "Zentar" becomes "Zentar" followed by 34 spaces.
std::string padded(const std::string& text)
{
    std::string row = text.substr(0, 40);
    row.resize(40, ' ');
    return row;
}

// What one refresh writes: the controller set-up, then both rows.
Writes refreshOf(const std::string& row0, const std::string& row1)
{
    // Ten commands to offset 0 plus 80 characters to offset 4: 90 writes per refresh, the count
    // the one-row test expects.
    Writes writes;
    for (unsigned command : {0x3F, 0x3F, 0x0C, 0x01, 0x06, 0x3F, 0x3F, 0x0C, 0x01, 0x06})
        writes.emplace_back(0, command);
    for (char character : padded(row0) + padded(row1))
        writes.emplace_back(4, static_cast<unsigned char>(character));
    return writes;
}

// Reads 80 characters from the start of row 0, which relies on row 1 following directly (checked
// in LcdConstruction).
std::string buffer(const Lcd& lcd) { return std::string(lcd.getLine(0), 80); }

class LcdDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory must exist before map() so the mapping gets the recorder, which appends
        // every register write to _writes.
        RegisterModels::add(_name, [this](HardwareMapping&) { return std::make_unique<WriteRecorder>(_writes); });
        _lcd.map(0x60000000, 8);
    }
    void TearDown() override
    {
        // Unmaps before the factory is removed, the reverse of SetUp.
        _lcd.unMap();
        RegisterModels::remove(_name);
    }
    // The writes since the last call.
    Writes taken() { return std::exchange(_writes, Writes()); }

    // Declared before _lcd, because members are built in declaration order and _lcd takes _name.
    ShmName _name{"lcd"};
    Writes _writes;
    ClockedLcd _lcd{application(), true, _name};
};

TEST(LcdConstruction, BlankUnmappedAndSixteenByTwo)
{
    // Without a name the section is "LCD_DISPLAY"; rows start 40 characters apart, and any row
    // past the second gives null.
    Lcd lcd(application(), true);
    EXPECT_EQ("LCD_DISPLAY", lcd.getName());
    EXPECT_FALSE(lcd.isMapped());
    EXPECT_EQ(std::string(80, ' '), buffer(lcd));
    EXPECT_EQ(lcd.getLine(0) + 40, lcd.getLine(1));
    EXPECT_EQ(nullptr, lcd.getLine(2));
    EXPECT_EQ(nullptr, lcd.getLine(UINT_MAX));
    EXPECT_EQ(16u, lcd.getVisibleWidth());
    EXPECT_EQ(2u, lcd.getVisibleHeight());
}

TEST_F(LcdDisplay, ARefreshSetsTheControllerUpAndWritesBothRows)
{
    LogCapture log;
    // No earlier refresh has happened, so the first display at second 1000 writes at once.
    _lcd.display("Zentar", "v1.5.1");
    EXPECT_EQ(refreshOf("Zentar", "v1.5.1"), taken());
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "Lcd::display 1:Zentar\n"));
    EXPECT_TRUE(log.contains(SystemLogInterface::Debug, "Lcd::display 2:v1.5.1\n"));
    EXPECT_EQ(padded("Zentar") + padded("v1.5.1"), buffer(_lcd));
}

TEST_F(LcdDisplay, OneRefreshASecondAndFlushShowsWhatWasHeldBack)
{
    _lcd.display("first", "one");
    EXPECT_EQ(refreshOf("first", "one"), taken());

    _lcd.display("second", "two");  // same second: only the buffer changes
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(padded("second") + padded("two"), buffer(_lcd));
    _lcd.flush();
    EXPECT_TRUE(taken().empty());

    // A new second lets flush write what display held back.
    _lcd._now = 1001;
    _lcd.flush();
    EXPECT_EQ(refreshOf("second", "two"), taken());
    _lcd.flush();  // nothing pending any more
    _lcd._now = 1002;
    _lcd.flush();
    EXPECT_TRUE(taken().empty());

    _lcd.display();  // an explicit refresh in a new second always writes
    EXPECT_EQ(refreshOf("second", "two"), taken());
}

TEST_F(LcdDisplay, UnchangedRowsAreRecognisedEvenWhenShort)
{
    LogCapture log;
    _lcd.display("Hello", "World");
    taken();
    _lcd._now = 1001;
    // These rows all pad or cut to the rows already shown: trailing spaces and text past column 40
    // are dropped before comparing, so nothing is written or logged.
    _lcd.display("Hello", "World");
    _lcd.display("Hello   ", "World");
    _lcd.display("Hello" + std::string(35, ' ') + "cut off", "World");
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(1u, log.count("Lcd::display 1:Hello\n"));
    EXPECT_EQ(1u, log.count("Lcd::display 2:World\n"));
    EXPECT_FALSE(log.mentions("cut off"));
}

TEST_F(LcdDisplay, LongTextsAreCutAtForty)
{
    std::string longText = "0123456789012345678901234567890123456789overflowing";
    _lcd.display(longText, "");
    EXPECT_EQ(longText.substr(0, 40) + std::string(40, ' '), buffer(_lcd));
    EXPECT_EQ(refreshOf(longText, ""), taken());
}

TEST_F(LcdDisplay, OneRowWritesOnlyWhatFitsBeforeTheLastColumn)
{
    // Text must end before the last column: at column 30, nine characters end at 38 and fit, ten
    // do not. 39 'c' fit from column 0, 40 'b' do not. Columns near UINT_MAX, including 16u - 20u,
    // must not wrap into the row. The final SYNC is already there, so nothing changes.
    struct {
        unsigned row, column;
        std::string text;
        bool written;
    } cases[] = {
        {0, 30, "0123456789", false},   {0, 30, "012345678", true},     {2, 0, "x", false},
        {UINT_MAX, 0, "x", false},      {0, 0, std::string(41, 'a'), false},
        {0, 0, std::string(40, 'b'), false},                           {0, 0, std::string(39, 'c'), true},
        {1, UINT_MAX, "ab", false},     {1, UINT_MAX - 1, "ab", false}, {1, 40, "", false},
        {0, 39, "", false},             {1, 38, "z", true},             {1, 12, "SYNC", true},
        {1, 16u - 20u, std::string(20, 'w'), false},                   {1, 12, "SYNC", false},
    };
    LogCapture log;
    for (const auto& c : cases) {
        // A new second for each case, so a written case always makes a full 90-write refresh.
        _lcd._now += 1;
        std::string before = buffer(_lcd);
        _lcd.display(c.row, c.column, c.text);
        std::string expected = before;
        if (c.written)
            expected.replace(c.row * 40 + c.column, c.text.size(), c.text);
        EXPECT_EQ(expected, buffer(_lcd)) << c.row << "/" << c.column << "/" << c.text;
        Writes writes = taken();
        EXPECT_EQ(c.written ? 90u : 0u, writes.size()) << c.row << "/" << c.column << "/" << c.text;
    }
    // The row-and-column form logs nothing, unlike the two-row form.
    EXPECT_FALSE(log.mentions("Lcd::display"));
}

TEST(LcdUnmapped, TheBufferChangesButNothingIsWrittenOrHeldBack)
{
    ShmName name("lcdUnmapped");
    Writes writes;
    RegisterModels::add(name, [&writes](HardwareMapping&) { return std::make_unique<WriteRecorder>(writes); });
    {
        ClockedLcd lcd(application(), true, name);
        lcd._now = 0;  // the second of the last refresh, which never happened
        lcd.display("not", "shown");
        lcd.display(1, 10, "also");
        EXPECT_EQ(padded("not") + padded("shown     also"), buffer(lcd));
        // Before map() no shared-memory object exists under the name.
        EXPECT_FALSE(name.exists());

        lcd.map(0x60000000, 8);
        lcd._now = 5;
        // Unmapped displays leave nothing pending, so flush stays silent after mapping; only the
        // explicit display() writes.
        lcd.flush();
        EXPECT_TRUE(writes.empty());
        lcd.display();
        EXPECT_EQ(refreshOf("not", "shown     also"), writes);
    }
    RegisterModels::remove(name);
}

// The audio manager's and the hunting manager's threads write the status line at once while a
// third reads it: each text lands whole.
TEST(LcdThreads, WritersOnSeveralThreadsEachLeaveTheirTextWhole)
{
    // Never mapped, so only the buffer and its locking are exercised.
    ClockedLcd lcd(application(), true, "lcdThreads");
    auto writer = [&lcd](unsigned column, const char* first, const char* second) {
        for (int round = 0; round < 2000; ++round)
            lcd.display(1, column, round % 2 ? first : second);
    };
    std::thread ports(writer, 0, "ADxxxxxx ", "xxxxxxxx ");
    std::thread status(writer, 9, "SI-96-S", "NS-96-S");
    for (int read = 0; read < 2000; ++read) {
        // Each field must read either whole or still blank before its first write, never a mix of
        // two texts.
        const std::string row = lcd.getRow(1);
        ASSERT_EQ(40u, row.size());
        const std::string left = row.substr(0, 9), right = row.substr(9, 7);
        ASSERT_TRUE(left == "ADxxxxxx " || left == "xxxxxxxx " || left == "         ") << row;
        ASSERT_TRUE(right == "SI-96-S" || right == "NS-96-S" || right == "       ") << row;
    }
    ports.join();
    status.join();
    // A row past the last gives an empty string.
    EXPECT_EQ("", lcd.getRow(2));
}

TEST(LcdSharedMemory, TheLastCommandAndCharacterStayInTheRegisterWords)
{
    ShmName name("lcdWords");
    ClockedLcd lcd(application(), true, name);
    // Mapped 0x10 into a page, so the command and data registers sit at bytes 0x10 and 0x14 of the
    // shared object.
    lcd.map(0x60000010, 8);
    lcd.display("top", "bottom row ending in \xDF");
    SharedSection section(name, SharedSection::OpenExisting);
    unsigned command = 0, data = 0;
    ASSERT_TRUE(section.read(0x10, command));
    ASSERT_TRUE(section.read(0x14, data));
    // A refresh ends with command 0x06 and with the 40th character of row 1.
    EXPECT_EQ(0x06u, command);
    EXPECT_EQ(unsigned(' '), data);  // the row is padded to 40

    lcd._now += 1;
    lcd.display("top", std::string(39, '-') + "\xDF");
    section.read(0x14, data);
    // 0xDF reaches the word as 0xDF, not sign-extended.
    EXPECT_EQ(0xDFu, data);
}

TEST(LcdOnTheSimulatedController, ThePanelShowsTheFirstSixteenColumnsOfEachRow)
{
    ShmName name("lcdPanel");
    RegisterModels::add(name, Hd44780Model::create);
    {
        ClockedLcd lcd(application(), true, name);
        lcd.map(0x60000000, 8);
        // The panel is 16 wide, so "AES50 sync" is cut after "AE".
        lcd.display("Zentar 1.5.1", "192.168.1.234 AES50 sync");
        LcdPanel panel(lcd);
        ASSERT_TRUE(panel.isPresent());
        EXPECT_TRUE(panel.isDisplayOn());
        EXPECT_EQ("Zentar 1.5.1    ", panel.getRow(0));
        EXPECT_EQ("192.168.1.234 AE", panel.getRow(1));

        lcd._now += 1;
        // Row 1, column 12: "SYNC" fills columns 12 to 15, the last visible ones.
        lcd.display(lcd.getVisibleHeight() - 1, lcd.getVisibleWidth() - 4, "SYNC");
        SharedSection section(name, SharedSection::OpenExisting);
        // A separately opened section reads the same published panel.
        LcdPanel elsewhere(section);
        EXPECT_EQ("Zentar 1.5.1    ", elsewhere.getRow(0));
        EXPECT_EQ("192.168.1.23SYNC", elsewhere.getRow(1));
    }
    RegisterModels::remove(name);
}

}  // namespace
