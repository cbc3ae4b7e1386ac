#pragma once

#include <stdexcept>
#include <string>

// Thrown when a pattern does not compile. The message is "RegularExpressionError:" followed
// directly by the text given.
class RegularExpressionError : public std::runtime_error {
public:
    explicit RegularExpressionError(const std::string& text);
    ~RegularExpressionError() override;

    std::string getMessage() const { return what(); }
};
