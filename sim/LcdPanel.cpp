#include "LcdPanel.h"

#include "HardwareMapping.h"
#include "LcdLayout.h"
#include "SharedSection.h"

#include <cstring>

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
    if (!word(LcdLayout::_magicOffset, magic) || magic != LcdLayout::_panelMagic)
        return;
    unsigned flags = 0;
    word(LcdLayout::_flagsOffset, flags);
    word(LcdLayout::_updatesOffset, _updates);
    _displayOn = (flags & LcdLayout::_displayOnFlag) != 0;
    for (unsigned row = 0; row < LcdLayout::_rows; ++row) {
        std::string& text = _rows[row];
        text.assign(LcdLayout::_visibleWidth, ' ');
        for (unsigned column = 0; column < LcdLayout::_visibleWidth; column += 4) {
            unsigned characters = 0;
            word(LcdLayout::_rowsOffset + row * LcdLayout::_visibleWidth + column, characters);
            std::memcpy(&text[column], &characters, 4);
        }
    }
    _present = true;
}

std::string LcdPanel::getRow(unsigned row) const { return row < LcdLayout::_rows ? _rows[row] : std::string(); }

std::string LcdPanel::framed() const
{
    std::string edge = "+" + std::string(LcdLayout::_visibleWidth, '-') + "+\n";
    std::string text = edge;
    for (const std::string& row : _rows) {
        std::string shown = row;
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
