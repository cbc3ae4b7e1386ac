#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class ArgsError : public std::runtime_error {
public:
    explicit ArgsError(const std::string& text) : std::runtime_error(text) {}
};

// Command-line options: "-x value", "--name value" and "--name=value"; flags take no value.
class Args {
public:
    enum Kind { Flag = 0, Valued = 1 };

    // letter 0 declares an option with a long name only. A later declaration of the same long
    // name replaces the earlier one.
    void addArg(char letter, const std::string& name, const std::string& defaultValue, int kind,
                const std::string& help = std::string());

    // Throws ArgsError for an unknown option or a valued option without its value.
    void parse(int argc, const char* const* argv);
    void parse(const std::vector<std::string>& words);

    // The value given, or the default when the option is absent.
    std::string getValue(const std::string& name) const;
    bool isPresent(const std::string& name) const;
    // Words that are not options, in order.
    const std::vector<std::string>& getOperands() const { return _operands; }
    // One line per declared option, for usage texts.
    std::string usage() const;

private:
    struct Option {
        char letter;
        std::string name;
        std::string defaultValue;
        int kind;
        std::string help;
        bool present = false;
        std::string value;
    };

    Option* findByName(const std::string& name);
    Option* findByLetter(char letter);
    const Option* findByName(const std::string& name) const;

    std::vector<Option> _options;
    std::vector<std::string> _operands;
};
