#pragma once

#include "libhwmap/MappedSection.h"

#include <ctime>
#include <mutex>
#include <string>

class Application;

// The front panel's two-line character display behind an HD44780-style controller. Keeps two
// rows of 40 characters, of which 16 are visible, and rewrites the whole display from them at
// most once a second; flush() shows what a refused refresh left behind.
class Lcd : public MappedSection {
public:
    static constexpr unsigned _rows = 2;
    static constexpr unsigned _rowLength = 40;
    static constexpr unsigned _visibleWidth = 16;

    // Does not map: the owner calls connectToHardware.
    Lcd(Application& application, bool testMode, const std::string& name = "LCD_DISPLAY");
    ~Lcd() override;

    // Replaces both rows, each cut at 40 characters; texts equal to the rows shown change
    // nothing.
    void display(const std::string& row0, const std::string& row1);
    // Writes a text into a row from a column, if it fits before the row's last column and differs
    // from what is there.
    void display(unsigned row, unsigned column, const std::string& text);
    // Rewrites the display from the buffer, unless it was rewritten within this second.
    void display();
    void flush();

    // The row's 40 characters (not terminated), or null for a row above 1. Only for a display
    // no other thread writes meanwhile; getRow copies under the lock.
    const char* getLine(unsigned row) const;
    // A copy of the row's 40 characters; empty for a row above 1.
    std::string getRow(unsigned row) const;
    unsigned getVisibleWidth() const { return _visibleWidth; }
    unsigned getVisibleHeight() const { return _rows; }

protected:
    // The current second; tests substitute their own clock.
    virtual std::time_t now() const;

private:
    void refresh();

    Application& _application;
    // Recursive: a write refreshes the display under the same lock.
    mutable std::recursive_mutex _mutex;
    char _buffer[_rows * _rowLength];
    bool _pending = false;
    std::time_t _lastRefresh = 0;
};
