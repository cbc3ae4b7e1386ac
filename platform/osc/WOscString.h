#pragma once

#include <string>

// An OSC string argument. OSC strings end at their first NUL, so a text holding one is cut
// there.
class WOscString {
public:
    WOscString() = default;
    WOscString(const char* text);
    WOscString(const std::string& text);

    const char* GetBuffer() const { return _text.c_str(); }
    // Characters, without the terminator.
    int GetLength() const { return static_cast<int>(_text.size()); }
    // Bytes on the wire: the text, its terminator and padding to a multiple of four.
    int GetSize() const;
    const std::string& ToString() const { return _text; }

    bool operator==(const WOscString& other) const { return _text == other._text; }
    bool operator!=(const WOscString& other) const { return !(*this == other); }

private:
    std::string _text;
};
