/*
 * Cuts the text at successive separator matches, appending each piece and then the remainder.
 */
#include "libpattern/Split.h"

void split(std::list<std::string>& pieces, const std::string& text, RegularExpression& separator)
{
    std::size_t position = 0;
    while (const regmatch_t* found = separator.findIn(text, static_cast<unsigned>(position))) {
        if (found[0].rm_eo <= 0)
            break;
        // Offsets are relative to position, so rm_so is also the length of the piece.
        pieces.push_back(text.substr(position, found[0].rm_so));
        position += found[0].rm_eo;
    }
    pieces.push_back(text.substr(position));
}
