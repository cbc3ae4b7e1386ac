/*
 * Holds an OSC string's text; GetSize gives its null-terminated length padded to four bytes ("abc"
 * 4, "abcd" 8).
 */
#include "osc/WOscString.h"

WOscString::WOscString(const char* text) : _text(text ? text : "") {}

WOscString::WOscString(const std::string& text) : _text(text.c_str()) {}

int WOscString::GetSize() const
{
    return static_cast<int>((_text.size() + 4) & ~static_cast<size_t>(3));
}
