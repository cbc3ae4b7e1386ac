#pragma once

#include "libpattern/RegularExpression.h"

#include <list>
#include <string>

// Appends to pieces the parts of the text between matches of the separator, and the rest after
// the last one. A separator that matches the empty text where the search starts ends the split
// there: it would never advance.
void split(std::list<std::string>& pieces, const std::string& text, RegularExpression& separator);
