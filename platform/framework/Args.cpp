/*
 * Keeps declared options in a vector and fills their presence and values from a word list. Long
 * names, single letters and "--name=value" forms are matched. Words that are not options become
 * operands, and getValue falls back to each option's default.
 */
#include "framework/Args.h"

#include <sstream>

void Args::addArg(char letter, const std::string& name, const std::string& defaultValue, int kind,
                  const std::string& help)
{
    Option option{letter, name, defaultValue, kind, help, false, std::string()};
    // Replacing in place keeps the option's position in the usage text.
    if (Option* existing = findByName(name)) {
        *existing = option;
        return;
    }
    _options.push_back(option);
}

Args::Option* Args::findByName(const std::string& name)
{
    for (Option& option : _options)
        if (option.name == name)
            return &option;
    return nullptr;
}

const Args::Option* Args::findByName(const std::string& name) const
{
    for (const Option& option : _options)
        if (option.name == name)
            return &option;
    return nullptr;
}

Args::Option* Args::findByLetter(char letter)
{
    // The latest declaration of a letter wins, so a program may reuse a framework letter.
    for (auto it = _options.rbegin(); it != _options.rend(); ++it)
        if (it->letter != 0 && it->letter == letter)
            return &*it;
    return nullptr;
}

void Args::parse(int argc, const char* const* argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    parse(words);
}

void Args::parse(const std::vector<std::string>& words)
{
    // Resets everything first, so calling parse twice does not mix the two command lines.
    for (Option& option : _options) {
        option.present = false;
        option.value.clear();
    }
    _operands.clear();

    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" and any word not starting with '-' are operands.
        if (word.size() < 2 || word[0] != '-') {
            _operands.push_back(word);
            continue;
        }
        Option* option = nullptr;
        std::string inlineValue;
        bool hasInlineValue = false;
        if (word[1] == '-') {
            // A bare "--" gives the empty name, which is looked up like any other.
            std::string name = word.substr(2);
            size_t equals = name.find('=');
            if (equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                hasInlineValue = true;
                name.resize(equals);
            }
            option = findByName(name);
        } else if (word.size() == 2) {
            option = findByLetter(word[1]);
        }
        if (!option)
            throw ArgsError("Args::parse unknown option " + word);
        option->present = true;
        if (option->kind == Flag) {
            if (hasInlineValue)
                throw ArgsError("Args::parse option --" + option->name + " takes no value");
            continue;
        }
        if (hasInlineValue) {
            option->value = inlineValue;
            continue;
        }
        if (i + 1 >= words.size())
            throw ArgsError("Args::parse option " + word + " needs a value");
        // The next word is always taken as the value, even one starting with '-': "-V -3" sets
        // verbose to "-3".
        option->value = words[++i];
    }
}

std::string Args::getValue(const std::string& name) const
{
    const Option* option = findByName(name);
    if (!option)
        return std::string();
    // A flag always yields its default; an undeclared name yields the empty string.
    return option->present && option->kind == Valued ? option->value : option->defaultValue;
}

bool Args::isPresent(const std::string& name) const
{
    const Option* option = findByName(name);
    return option && option->present;
}

std::string Args::usage() const
{
    std::ostringstream out;
    for (const Option& option : _options) {
        out << "  ";
        if (option.letter)
            out << "-" << option.letter << ", ";
        out << "--" << option.name;
        if (option.kind == Valued)
            out << " <value>";
        if (!option.help.empty())
            out << "  " << option.help;
        if (option.kind == Valued && !option.defaultValue.empty())
            out << " (default " << option.defaultValue << ")";
        out << "\n";
    }
    return out.str();
}
