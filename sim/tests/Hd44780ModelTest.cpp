/*
 * Checks that the HD44780 register model turns writes to its command and data registers into the
 * panel text that LcdPanel reads from the same shared section. Each test registers the model under
 * a unique name, maps an eight-byte register window and feeds it lists of register writes built
 * from command codes and text. LcdPanel then reads back the two visible rows, whether the display
 * is on, and an update count. Further tests cover a reader running beside a writer, a second
 * mapping of the same panel, and a window placed over the panel's own bytes.
 */
#include "framework/LogCapture.h"
#include "libLcd/LcdLayout.h"
#include "libhwmap/HardwareMapping.h"
#include "libhwmap/RegisterModels.h"
#include "libhwmap/tests/support/ShmName.h"
#include "sim/Hd44780Model.h"
#include "sim/LcdPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

// One register write: the byte offset in the mapped window and the value stored there.
struct Write {
    unsigned offset;
    unsigned value;
};
using Writes = std::vector<Write>;

// Each code becomes a write to the command register, in the order given.
Writes commands(std::initializer_list<unsigned> codes)
{
    Writes writes;
    for (unsigned code : codes)
        writes.push_back({LcdLayout::_commandRegister, code});
    return writes;
}

// Each character becomes a data-register write. Going through unsigned char keeps bytes above 0x7F
// as 0x80 to 0xFF instead of sign-extended values.
Writes characters(const std::string& text)
{
    Writes writes;
    for (char character : text)
        writes.push_back({LcdLayout::_dataRegister, static_cast<unsigned char>(character)});
    return writes;
}

// Takes the first list by value, so appending leaves the caller's lists, such as twoLines,
// unchanged.
Writes operator+(Writes first, const Writes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Eight bits, two lines, display on, clear, increment.
const Writes twoLines = commands({0x38, 0x0C, 0x01, 0x06});

// Pads to the sixteen visible columns. The text must be at most 16 characters, since the padding
// length comes from an unsigned subtraction.
std::string row(const std::string& text) { return text + std::string(16 - text.size(), ' '); }

class Controller : public ::testing::Test {
protected:
    // The model is registered under the name before the window is mapped, and it is removed only
    // after TearDown has unmapped the window.
    void SetUp() override
    {
        RegisterModels::add(_name, Hd44780Model::create);
        _section.map(0x60000000, 8);
    }
    void TearDown() override
    {
        _section.unMap();
        RegisterModels::remove(_name);
    }
    void feed(const Writes& writes)
    {
        for (const Write& write : writes)
            _section.set(write.offset, write.value);
    }

    ShmName _name{"hd44780"};
    HardwareMapping _section{_name, true};
};

TEST_F(Controller, PowersUpDark)
{
    LcdPanel panel(_section);
    ASSERT_TRUE(panel.isPresent());
    EXPECT_FALSE(panel.isDisplayOn());
    EXPECT_EQ(row(""), panel.getRow(0));
    EXPECT_EQ(row(""), panel.getRow(1));
}

TEST_F(Controller, InstructionsAndCharactersMakeThePanel)
{
    const std::string forty(40, '=');
    struct {
        const char* what;
        Writes writes;
        std::string row0, row1;
        bool on;
    } cases[] = {
        {"characters from home", twoLines + characters("Hello"), row("Hello"), row(""), true},
        {"line 1 address", twoLines + commands({0xC0}) + characters("World"), row(""), row("World"), true},
        {"line 1 from column 3", twoLines + commands({0xC3}) + characters("ab"), row(""), row("   ab"), true},
        {"line 0 runs into line 1", twoLines + characters(forty + "next"), row("================"), row("next"), true},
        {"line 1 runs into line 0", twoLines + commands({0xE7}) + characters("xy"), row("y"), row(""), true},
        {"decrement", twoLines + commands({0x04, 0x85}) + characters("abc"), row("   cba"), row(""), true},
        {"decrement from line 1 into line 0", twoLines + commands({0x04, 0xC0}) + characters("ab"), row(""),
         row("a"), true},
        {"display off hides", twoLines + characters("Hidden") + commands({0x08}), row(""), row(""), false},
        {"display on again", twoLines + characters("Back") + commands({0x08, 0x0C}), row("Back"), row(""), true},
        {"clear", twoLines + characters("Gone") + commands({0xC0}) + characters("too") + commands({0x01}) +
                      characters("New"),
         row("New"), row(""), true},
        {"return home", twoLines + characters("12345") + commands({0x18, 0x02}) + characters("ab"), row("ab345"),
         row(""), true},
        {"cursor right", twoLines + characters("a") + commands({0x14}) + characters("b"), row("a b"), row(""), true},
        {"cursor left", twoLines + characters("ab") + commands({0x10, 0x10}) + characters("X"), row("Xb"), row(""),
         true},
        {"display left", twoLines + characters("abc") + commands({0x18}), row("bc"), row(""), true},
        {"display right", twoLines + characters("abc") + commands({0xA7}) + characters("z") + commands({0x1C}),
         row("zabc"), row(""), true},
        {"shift with each character", twoLines + commands({0x90, 0x07}) + characters("xyz"), row("             xyz"),
         row(""), true},
        {"one line", commands({0x30, 0x0C, 0x01, 0x06}) + characters("single") + commands({0xC0}) + characters("hid"),
         row("single"), row(""), true},
        {"one line of eighty", commands({0x30, 0x0C, 0x01, 0x06, 0xCF}) + characters("ab"), row("b"), row(""), true},
        {"character generator ignored", twoLines + commands({0x40}) + characters("cg") + commands({0x80}) +
                                            characters("dd"),
         row("dd"), row(""), true},
        {"other registers ignored", twoLines + Writes{{8, 'x'}, {12, 0x01}} + characters("ok"), row("ok"), row(""),
         true},
        {"high characters kept", twoLines + characters("\xDF" "C"), row("\xDF" "C"), row(""), true},
    };
    for (const auto& c : cases) {
        // Without the remap, each case's writes would pile onto the memory and cursor the previous
        // case left; remapping starts again from the state PowersUpDark checks.
        _section.unMap();
        _section.map(0x60000000, 8);  // a fresh controller
        feed(c.writes);
        LcdPanel panel(_section);
        ASSERT_TRUE(panel.isPresent()) << c.what;
        EXPECT_EQ(c.row0, panel.getRow(0)) << c.what;
        EXPECT_EQ(c.row1, panel.getRow(1)) << c.what;
        EXPECT_EQ(c.on, panel.isDisplayOn()) << c.what;
    }
}

TEST_F(Controller, EveryWritePublishes)
{
    // Each register write publishes once: the four commands of twoLines plus three characters give
    // seven updates.
    unsigned start = LcdPanel(_section).getUpdates();
    feed(twoLines + characters("abc"));
    EXPECT_EQ(start + 7, LcdPanel(_section).getUpdates());
}

// The daemon's display thread writes while a test or unitsim reads the panel: a reader sees one
// whole publication, never words of two.
TEST_F(Controller, APanelReadWhileTheControllerIsWrittenShowsOnePublication)
{
    // Two-line mode is set first, so the writer's rounds only clear and refill row 0.
    feed(twoLines);
    std::atomic<bool> done{false};
    std::thread writer([this, &done] {
        // Clear, then fill the row: every publication shows some X followed by blanks.
        const Writes round = commands({0x01}) + characters(std::string(16, 'X'));
        // Many rounds keep the writer busy long enough for the reader loop below to overlap its
        // publications.
        for (int rounds = 0; rounds < 300; ++rounds)
            feed(round);
        done = true;
    });
    // Some X, then only blanks.
    const auto whole = [](const std::string& shown) {
        // Finds where the X run ends, or the row's end when the row is all X. For example, XXX
        // followed by thirteen blanks is whole, while XX X is torn because a non-blank follows the
        // first blank.
        const size_t blanks = std::min(shown.find_first_not_of('X'), shown.size());
        return shown.find_first_not_of(' ', blanks) == std::string::npos;
    };
    std::vector<std::string> torn;
    while (!done) {
        const std::string shown = LcdPanel(_section).getRow(0);
        if (!whole(shown))
            torn.push_back(shown);
    }
    writer.join();
    EXPECT_EQ(std::vector<std::string>(), torn);
    EXPECT_EQ(row(std::string(16, 'X')), LcdPanel(_section).getRow(0));
}

TEST_F(Controller, ASecondControllerOnThePanelLeavesItAsShownUntilWritten)
{
    feed(twoLines + characters("Shown"));
    // A second mapping of the same name gets its own controller with blank memory. Mapping alone
    // publishes nothing; its first write replaces the panel with that blank memory.
    HardwareMapping second(_name, true);
    second.map(0x60000000, 8);
    EXPECT_EQ(row("Shown"), LcdPanel(_section).getRow(0));
    second.set(LcdLayout::_commandRegister, 0x0C);
    EXPECT_EQ(row(""), LcdPanel(_section).getRow(0));  // its own memory is blank
}

TEST(ControllerPlacement, RegistersOnThePanelsBytesPublishNothing)
{
    ShmName name("hd44780Overlap");
    RegisterModels::add(name, Hd44780Model::create);
    LogCapture log;
    {
        HardwareMapping section(name, true);
        // The register window starts eight bytes into the panel's area, so the model refuses to
        // publish and logs one warning. The registers then act as plain memory and read back what
        // was written.
        section.map(0x60000000 + LcdLayout::_panelOffset + 8, 8);
        section.set(LcdLayout::_commandRegister, 0x0C);
        section.set(LcdLayout::_dataRegister, 'a');
        EXPECT_FALSE(LcdPanel(section).isPresent());
        unsigned data = 0;
        section.get(LcdLayout::_dataRegister, data);
        EXPECT_EQ(unsigned('a'), data);
    }
    EXPECT_TRUE(log.contains(SystemLogInterface::Warning,
                             "Hd44780Model(" + name.str() +
                                 "): the registers at byte 0xf08 leave no room for the panel; it is not published\n"));
    RegisterModels::remove(name);
}

}  // namespace
