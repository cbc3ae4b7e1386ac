/*
 * Parses the board command's one argument into a 16-bit strap and stores it at BoardIdLayout's
 * strap offset in the board-id shared section, opening or creating that section one page long.
 * parseStrap does the parsing on its own and accepts either a board name known to HardwareId or a
 * hexadecimal word. run checks the argument count, parses, writes, then echoes the word and the
 * board name that its low four bits select.
 */
#include "sim/BoardCommand.h"

#include "libboardid/BoardIdLayout.h"
#include "libboardid/HardwareId.h"
#include "sim/SharedSection.h"

#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace {

// Every input above the low four, set for a strap chosen by name; the identifier fills the low
// bits, e.g. identifier 3 gives 0xFFF3.
const std::uint16_t unusedInputsHigh = 0xFFF0;

}  // namespace

std::string BoardCommand::getSummary() const
{
    std::string names;
    for (HardwareId::BoardId id = 0; id < HardwareId::_boardCount; ++id)
        if (id == HardwareId::_unknownBoard || HardwareId::boardName(id) != HardwareId::boardName(HardwareId::_unknownBoard))
            names += HardwareId::boardName(id) + (id == HardwareId::_unknownBoard ? "" : " ");
    return "strap the board: " + names + ", or a 16-bit word";
}

bool BoardCommand::parseStrap(const std::string& word, std::uint16_t& strap)
{
    // Only "0x" or "0X" followed by one to four digits: six characters at most keeps the value
    // within 16 bits, e.g. "0xfff3" gives 0xFFF3, while a bare "0x" falls through to the name
    // search.
    if (word.size() > 2 && word.size() <= 6 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        unsigned value = 0;
        for (size_t i = 2; i < word.size(); ++i) {
            unsigned char digit = static_cast<unsigned char>(word[i]);
            if (!std::isxdigit(digit))
                return false;
            value = value * 16 + (std::isdigit(digit) ? digit - '0' : std::tolower(digit) - 'a' + 10);
        }
        strap = static_cast<std::uint16_t>(value);
        return true;
    }
    // "unknown" names several identifiers: the last, with every input high.
    for (HardwareId::BoardId id = HardwareId::_boardCount; id-- > 0;) {
        if (word == HardwareId::boardName(id)) {
            strap = static_cast<std::uint16_t>(unusedInputsHigh | id);
            return true;
        }
    }
    return false;
}

int BoardCommand::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::uint16_t strap = 0;
    if (arguments.size() != 1) {
        err << "unitsim: board takes one board name or word\n";
        return _badWords;
    }
    if (!parseStrap(arguments[0], strap)) {
        err << "unitsim: \"" << arguments[0] << "\" is neither a board name nor a word 0x0000 to 0xffff\n";
        return _badWords;
    }
    SharedSection section(BoardIdLayout::_sectionName, SharedSection::OpenOrCreate,
                          static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    section.write(BoardIdLayout::_strapOffset, strap);
    char word[8];
    std::snprintf(word, sizeof(word), "0x%04x", strap);
    out << BoardIdLayout::_sectionName << " strapped " << word << ": board "
        << HardwareId::boardName(strap & 0x000F) << "\n";
    return _done;
}
