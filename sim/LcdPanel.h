#pragma once

#include <functional>
#include <string>

class HardwareMapping;
class SharedSection;

// The front panel as the simulated display controller last published it (LcdLayout): what a
// person would see on the two visible rows.
class LcdPanel {
public:
    explicit LcdPanel(const SharedSection& section);
    // Through a mapping of the section in this process.
    explicit LcdPanel(const HardwareMapping& section);

    // False when no controller model has published into the section.
    bool isPresent() const { return _present; }
    bool isDisplayOn() const { return _displayOn; }
    unsigned getUpdates() const { return _updates; }
    // The visible characters of row 0 or 1; empty when absent.
    std::string getRow(unsigned row) const;
    // The rows in a frame, unprintable characters as '?'.
    std::string framed() const;

private:
    void read(const std::function<bool(unsigned offset, unsigned& value)>& word);
    void readRows(const std::function<bool(unsigned offset, unsigned& value)>& word, unsigned& flags);

    bool _present = false;
    bool _displayOn = false;
    unsigned _updates = 0;
    std::string _rows[2];
};
