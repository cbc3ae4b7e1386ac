/*
 * Builds one unitsim message command and one register model factory for each AES50 port that
 * Aes50TagLayout counts. The command never touches the model: it reads and writes
 * Aes50DeviceState, which each model also opens under the same shared name. So text set with send
 * reaches the model on its next step, and what the model receives is shown by receive.
 */
#include "sim/Aes50Commands.h"

#include "libsignalling/Aes50TagLayout.h"
#include "sim/Aes50DeviceModel.h"
#include "sim/Aes50DeviceState.h"

#include <exception>

namespace {

// One per port: "aes50" alone is the command of the port links, so the port number belongs to
// the name.
class Aes50MessageCommand : public UnitsimCommand {
public:
    explicit Aes50MessageCommand(unsigned port) : _port(port) {}
    // The port number is part of the command name.
    std::vector<std::string> getNames() const override { return {"aes50 " + std::to_string(_port) + " message"}; }
    std::string getArguments() const override { return "send <text> | receive"; }
    std::string getSummary() const override
    {
        return "a message for the device on AES50 port " + std::to_string(_port) + " to send, or the last it received";
    }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override
    {
        // receive takes no further words; send needs at least one word of text.
        bool receive = arguments.size() == 1 && arguments[0] == "receive";
        bool send = arguments.size() >= 2 && arguments[0] == "send";
        if (!receive && !send) {
            err << "unitsim: aes50 " << _port << " message takes send <text> or receive\n";
            return _badWords;
        }
        try {
            Aes50DeviceState state;
            if (receive) {
                Aes50DeviceState::Message message = state.getReceivedMessage(_port);
                // Sequence 0 means nothing was ever written, since the state starts zeroed and
                // each write raises the sequence.
                if (message.sequence == 0)
                    out << "port " << _port << ": no message received\n";
                else
                    out << message.bytes << "\n";
                return _done;
            }
            std::string text;
            // Words after "send" are joined with single spaces, so "send hello   world" stores
            // "hello world".
            for (size_t i = 1; i < arguments.size(); ++i)
                text += (i > 1 ? " " : "") + arguments[i];
            // False when the text is longer than _messageLength bytes or the state has no slot for
            // the port.
            if (!state.setMessageToSend(_port, text)) {
                err << "unitsim: a message holds at most " << Aes50DeviceState::_messageLength << " bytes\n";
                return _failed;
            }
        } catch (const std::exception& error) {
            err << "unitsim: " << error.what() << "\n";
            return _failed;
        }
        return _done;
    }

private:
    unsigned _port;
};

} // namespace

std::vector<std::unique_ptr<UnitsimCommand>> Aes50Commands::all()
{
    std::vector<std::unique_ptr<UnitsimCommand>> commands;
    for (unsigned port = 0; port < Aes50TagLayout::_ports; ++port)
        commands.push_back(std::make_unique<Aes50MessageCommand>(port));
    return commands;
}

std::vector<std::pair<std::string, RegisterModels::Factory>> Aes50Commands::models()
{
    std::vector<std::pair<std::string, RegisterModels::Factory>> models;
    // Each factory captures its own port by value, so every section gets the model for its port;
    // the mapping argument is not used.
    for (unsigned port = 0; port < Aes50TagLayout::_ports; ++port)
        models.emplace_back(Aes50TagLayout::sectionName(port),
                            [port](HardwareMapping&) { return std::make_unique<Aes50DeviceModel>(port); });
    return models;
}
