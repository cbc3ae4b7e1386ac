/*
 * Reads a configuration stream line by line, cuts each line to the maximum length, skips blank and
 * comment lines, splits the rest into a name and a value, and hands each pair to OptionList::set
 * in file order. A malformed line is reported and skipped, while a refused set stops the parse
 * with false, leaving the options before it set.
 */
#include "webserver/ConfigurationFile.h"

#include "webserver/OptionList.h"

#include <cctype>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A name (no white space), white space, then a value up to the end of the line or a "#". Blanks
// before a comment belong to no value.
bool readPair(const std::string& line, std::string& name, std::string& value)
{
    size_t position = 0;
    while (position < line.size() && !isBlank(line[position]))
        ++position;
    name = line.substr(0, position);
    while (position < line.size() && isBlank(line[position]))
        ++position;
    // A "#" anywhere after the name ends the value, so "port 80 # web" gives the value "80" once
    // the trailing blank is dropped.
    const size_t end = line.find_first_of("\r\n#", position);
    value = line.substr(position, end == std::string::npos ? std::string::npos : end - position);
    while (!value.empty() && isBlank(value.back()))
        value.pop_back();
    return !name.empty() && !value.empty();
}

}  // namespace

bool ConfigurationFile::parse(std::istream& in, const std::string& fileName, OptionList& options, std::ostream& report)
{
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.size() > _maximumLineLength)
            line.resize(_maximumLineLength);
        size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        line.erase(0, start);
        if (line.empty() || line[0] == '#')
            continue;
        std::string name, value;
        if (!readPair(line, name, value)) {
            report << fileName << ": line " << number << " is invalid, ignoring it:\n " << line << "\n";
            continue;
        }
        if (!options.set(name, value))
            return false;
    }
    return true;
}
