/*
 * Keeps unitsim's commands in the order they are added. run() dispatches a command line to the
 * command whose name matches the most leading words, and hands it the words that remain. The port
 * commands are added wrapped for the snake cable, and HelpCommand, added last, keeps a reference
 * to this Unitsim. A command that returns _badWords gets its usage line printed after it.
 */
#include "sim/Unitsim.h"

#include "sim/Aes50Commands.h"
#include "sim/BoardCommand.h"
#include "sim/DanteCommands.h"
#include "sim/FlashCommands.h"
#include "sim/HelpCommand.h"
#include "sim/LcdCommand.h"
#include "sim/PortCommands.h"
#include "sim/SnakeCableCommands.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace {

std::vector<std::string> split(const std::string& text)
{
    // Words are split on whitespace, and runs of spaces collapse. An empty name gives no words.
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

Unitsim::Unitsim()
{
    add(std::make_unique<BoardCommand>());
    add(std::make_unique<LcdCommand>());
    for (auto& command : SnakeCableCommands::joined(PortCommands::all()))
        add(std::move(command));
    add(SnakeCableCommands::showCable());
    for (auto& command : FlashCommands::all())
        add(std::move(command));
    for (auto& command : DanteCommands::all())
        add(std::move(command));
    for (auto& command : Aes50Commands::all())
        add(std::move(command));
    add(std::make_unique<HelpCommand>(*this));
}

void Unitsim::add(std::unique_ptr<UnitsimCommand> command) { _commands.push_back(std::move(command)); }

int Unitsim::run(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    // The command whose name matches the most leading words.
    UnitsimCommand* chosen = nullptr;
    size_t matched = 0;
    for (const auto& command : _commands) {
        for (const std::string& name : command->getNames()) {
            std::vector<std::string> nameWords = split(name);
            // With words "show cable", both a one-word "show" and "show cable" match. The two-word
            // name wins. On a tie, the command added first is kept, because only a longer match
            // replaces it.
            bool matches = nameWords.size() <= words.size() &&
                           std::equal(nameWords.begin(), nameWords.end(), words.begin());
            if (matches && nameWords.size() > matched) {
                chosen = command.get();
                matched = nameWords.size();
            }
        }
    }
    if (!chosen) {
        if (words.empty())
            err << "unitsim: no command\n";
        else
            err << "unitsim: unknown command \"" << words.front() << "\"\n";
        usage(err);
        return UnitsimCommand::_badWords;
    }
    // The words of the matched name are dropped, so "show cable" receives an empty list.
    int status = chosen->run(std::vector<std::string>(words.begin() + matched, words.end()), out, err);
    if (status == UnitsimCommand::_badWords)
        err << "usage: unitsim " << usageLine(*chosen) << "\n";
    return status;
}

std::string Unitsim::usageLine(const UnitsimCommand& command)
{
    // Only the first of a command's names is shown in its usage line.
    std::string line = command.getNames().front();
    if (!command.getArguments().empty())
        line += " " + command.getArguments();
    return line;
}

void Unitsim::usage(std::ostream& out) const
{
    out << "usage: unitsim <command>\n"
           "Sets and shows the state of the simulated unit that programs in test mode run against.\n";
    for (const auto& command : _commands)
        out << "  " << std::left << std::setw(22) << usageLine(*command) << " " << command->getSummary() << "\n";
}
