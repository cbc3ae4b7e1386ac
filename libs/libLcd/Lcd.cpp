/*
 * Drives a memory-mapped two-line character display from an 80-character buffer of two
 * 40-character rows. Every public write copies text into the buffer under the recursive mutex,
 * then calls refresh, which sends the initialisation commands and all 80 buffer bytes through set
 * into the mapped registers. A refresh is refused within the same second of now(); it then marks
 * the buffer pending, and flush tries again later.
 */
#include "libLcd/Lcd.h"

#include "framework/Application.h"
#include "libLcd/LcdLayout.h"

#include <algorithm>
#include <cstring>

namespace {

// Function set (8 bits, two lines), display on, clear, entry mode increment; twice.
const unsigned char initialisation[] = {0x3F, 0x3F, 0x0C, 0x01, 0x06, 0x3F, 0x3F, 0x0C, 0x01, 0x06};

}  // namespace

// One geometry for both classes: a mismatch fails the build, not the display.
static_assert(Lcd::_rowLength == LcdLayout::_rowLength && Lcd::_visibleWidth == LcdLayout::_visibleWidth,
              "one geometry");

Lcd::Lcd(Application& application, bool testMode, const std::string& name)
    : MappedSection(name, application, testMode), _application(application)
{
    // Spaces everywhere, so positions never written show blank.
    std::memset(_buffer, ' ', sizeof(_buffer));
}

Lcd::~Lcd() = default;

std::time_t Lcd::now() const { return std::time(nullptr); }

void Lcd::display()
{
    // Held so a concurrent write cannot change the buffer mid-rewrite.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    refresh();
}

// Callers already hold _mutex. For example, two writes in second t: the first rewrites the display
// and records t; the second only sets _pending; a flush at t+1 shows both.
void Lcd::refresh()
{
    std::time_t current = now();
    // _pending is set only when mapped and throttled; unmapped, it stays false.
    if (!isMapped() || current == _lastRefresh) {
        _pending = isMapped() && current == _lastRefresh;
        return;
    }
    for (unsigned char command : initialisation)
        set(LcdLayout::_commandRegister, command);
    for (char character : _buffer)
        set(LcdLayout::_dataRegister, static_cast<unsigned char>(character));
    _lastRefresh = current;
    _pending = false;
}

void Lcd::flush()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // A flush within the same second is refused again and keeps _pending set.
    if (_pending)
        display();
}

void Lcd::display(const std::string& row0, const std::string& row1)
{
    // Rows compare as shown, padded: an unchanged short text is recognised.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Both rows are composed padded on the stack: row0 "Hi" becomes 'H', 'i' and 38 spaces, so it
    // compares equal to an unchanged buffer and nothing is logged or rewritten.
    char rows[sizeof(_buffer)];
    std::memset(rows, ' ', sizeof(rows));
    std::memcpy(rows, row0.data(), std::min<size_t>(row0.size(), _rowLength));
    std::memcpy(rows + _rowLength, row1.data(), std::min<size_t>(row1.size(), _rowLength));
    if (std::memcmp(rows, _buffer, sizeof(_buffer)) == 0)
        return;

    _application.debug(0, "Lcd::display 1:%s\n", row0.c_str());
    _application.debug(0, "Lcd::display 2:%s\n", row1.c_str());
    std::memcpy(_buffer, rows, sizeof(_buffer));
    refresh();
}

void Lcd::display(unsigned row, unsigned column, const std::string& text)
{
    // The text must end before the last column: a 10-character text fits at column 29 (columns 29
    // to 38) but not at 30, since 30 >= 40 - 10.
    if (row >= _rows || text.size() > _rowLength || column >= _rowLength - text.size())
        return;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Row 1, column 3 lands at offset 43.
    char* place = _buffer + row * _rowLength + column;
    if (std::memcmp(place, text.data(), text.size()) == 0)
        return;
    std::memcpy(place, text.data(), text.size());
    refresh();
}

// Reads without the lock; getRow is the locked variant.
const char* Lcd::getLine(unsigned row) const { return row < _rows ? _buffer + row * _rowLength : nullptr; }

std::string Lcd::getRow(unsigned row) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const char* line = getLine(row);
    // All 40 characters, padding spaces included.
    return line ? std::string(line, _rowLength) : std::string();
}
