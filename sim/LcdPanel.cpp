/*
 * Takes a snapshot of the published front panel, either from a shared section or from a mapping in
 * this process. Both constructors give read a word reader, so the same update-count protocol
 * serves both. read checks the magic, then retries readRows until the count is even and unchanged
 * around it, and stores the rows, the display flag and the publish count. framed renders that
 * snapshot for printing.
 */
#include "sim/LcdPanel.h"

#include "libLcd/LcdLayout.h"
#include "libhwmap/HardwareMapping.h"
#include "sim/SharedSection.h"

#include <cstring>
#include <thread>

static_assert(LcdLayout::_rows == 2, "two rows of panel");

LcdPanel::LcdPanel(const SharedSection& section)
{
    read([&section](unsigned offset, unsigned& value) { return section.read(offset, value); });
}

LcdPanel::LcdPanel(const HardwareMapping& section)
{
    read([&section](unsigned offset, unsigned& value) { return section.peek(offset, value); });
}

void LcdPanel::read(const std::function<bool(unsigned offset, unsigned& value)>& word)
{
    unsigned magic = 0;
    // Without the magic the object stays absent: isPresent is false and the rows are empty.
    if (!word(LcdLayout::_magicOffset, magic) || magic != LcdLayout::_panelMagic)
        return;
    // The controller may be publishing meanwhile, in this process or another: read until the
    // count is even and unchanged around the read. A writer that stopped half-way leaves the
    // count odd; after enough tries the panel is shown as it is.
    unsigned flags = 0;
    unsigned before = 0;
    for (unsigned attempt = 0; attempt < 10000; ++attempt) {
        if (attempt > 0)
            std::this_thread::yield();
        word(LcdLayout::_updatesOffset, before);
        if (before & 1u)
            continue;
        readRows(word, flags);
        unsigned after = 0;
        word(LcdLayout::_updatesOffset, after);
        if (after == before)
            break;
    }
    // If the count is still odd after every try, the rows are read once more so the half-written
    // panel is shown as it stands.
    if (before & 1u)
        readRows(word, flags);
    // Each publish adds two to the count, so a count of 8 means four publishes.
    _updates = before / 2;
    _displayOn = (flags & LcdLayout::_displayOnFlag) != 0;
    _present = true;
}

void LcdPanel::readRows(const std::function<bool(unsigned offset, unsigned& value)>& word, unsigned& flags)
{
    word(LcdLayout::_flagsOffset, flags);
    for (unsigned row = 0; row < LcdLayout::_rows; ++row) {
        std::string& text = _rows[row];
        text.assign(LcdLayout::_visibleWidth, ' ');
        for (unsigned column = 0; column < LcdLayout::_visibleWidth; column += 4) {
            unsigned characters = 0;
            word(LcdLayout::_rowsOffset + row * LcdLayout::_visibleWidth + column, characters);
            std::memcpy(&text[column], &characters, 4);
        }
    }
}

std::string LcdPanel::getRow(unsigned row) const { return row < LcdLayout::_rows ? _rows[row] : std::string(); }

std::string LcdPanel::framed() const
{
    std::string edge = "+" + std::string(LcdLayout::_visibleWidth, '-') + "+\n";
    std::string text = edge;
    for (const std::string& row : _rows) {
        std::string shown = row;
        // Bytes outside printable ASCII become '?', whichever sign char has.
        for (char& character : shown)
            if (character < 0x20 || character > 0x7E)
                character = '?';
        text += "|" + shown + "|\n";
    }
    text += edge;
    if (!_displayOn)
        text += "(display off)\n";
    return text;
}
