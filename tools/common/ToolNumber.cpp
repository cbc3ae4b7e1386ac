/*
 * Implements ToolNumber::parse. It strips a "0x" prefix where the base allows one and picks the
 * base for base 0. It then builds the value digit by digit, checking each step against the maximum
 * so the value never wraps. value is written only on success.
 */
#include "tools/common/ToolNumber.h"

#include <cctype>

namespace {

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // 99 exceeds every base up to 16, so any other character, such as a sign or a blank, fails the
    // `digit >= base` check.
    return 99;
}

bool hasHexPrefix(const std::string& text)
{
    // At least one character must follow the prefix. A bare "0x" in base 16 is then read as digits
    // and fails on 'x'; in base 0 it is taken as octal and fails the same way.
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

namespace ToolNumber {

bool parse(const std::string& text, int base, unsigned long maximum, unsigned long& value)
{
    std::string digits = text;
    if ((base == 16 || base == 0) && hasHexPrefix(text)) {
        digits = text.substr(2);
        base = 16;
    } else if (base == 0) {
        // "017" is octal 15, while a lone "0" stays decimal.
        base = text.size() > 1 && text[0] == '0' ? 8 : 10;
    }
    if (digits.empty())
        return false;
    unsigned long result = 0;
    for (char c : digits) {
        int digit = digitValue(c);
        if (digit >= base)
            return false;
        // No wrap-around: a number over the maximum is refused, however long.
        if (result > (maximum - static_cast<unsigned long>(digit)) / static_cast<unsigned long>(base))
            return false;
        result = result * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    // On failure value is left as the caller set it.
    value = result;
    return true;
}

}  // namespace ToolNumber
