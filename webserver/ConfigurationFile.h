#pragma once

#include <istream>
#include <ostream>
#include <string>

class OptionList;

// The web server's configuration file: one option a line, its name, blanks and its value; "#"
// begins a comment.
class ConfigurationFile {
public:
    static constexpr std::size_t _maximumLineLength = 8192;

    // Sets every option the lines give; a line that gives no name and value is reported on
    // report and ignored. False when an option would exceed the option list's maximum.
    static bool parse(std::istream& in, const std::string& fileName, OptionList& options, std::ostream& report);
};
