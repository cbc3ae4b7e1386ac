#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The web server's options as name and value pairs, in the order they were first set.
class OptionList {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::size_t _maximumOptions = 49;

    // Replaces the value of an option already set; false (nothing changed) when a new option
    // would exceed the maximum.
    bool set(const std::string& name, const std::string& value);
    // Null when the option is not set.
    const std::string* get(const std::string& name) const;
    const Pairs& pairs() const { return _pairs; }

private:
    Pairs _pairs;
};
