#pragma once

#include <string>

// Strict number parsing for the service tools: the whole text must be the number, without sign
// or blanks, and no larger than the maximum. atoi and %x take "12zz" as 12 and "0xA342" as 0,
// which on a register tool writes somewhere else than meant.
namespace ToolNumber {
// base 10: decimal digits; base 16: hexadecimal digits with or without "0x"; base 0: "0x" for
// hexadecimal, a leading 0 for octal, decimal otherwise.
bool parse(const std::string& text, int base, unsigned long maximum, unsigned long& value);
}  // namespace ToolNumber
