#include "libpattern/RegularExpressionError.h"

RegularExpressionError::RegularExpressionError(const std::string& text)
    : std::runtime_error("RegularExpressionError:" + text)
{
}

// Out of line so that the type information lives in this library alone, and a catch in a
// program matches what the library throws.
RegularExpressionError::~RegularExpressionError() = default;
