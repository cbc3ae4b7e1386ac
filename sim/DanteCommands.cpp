/*
 * Defines the two unitsim commands over the Dante module's shared state, each opening a
 * DanteSimState for the length of one run. dante checks its one word against the mode names,
 * stores the mode, and clears the request record when the mode is normal. show dante prints the
 * mode, the total count of requests and those still kept. Failures to open the state arrive as
 * exceptions, reported on err with the failed code.
 */
#include "sim/DanteCommands.h"

#include "sim/DanteSimState.h"

#include <exception>

namespace {

const char* const modeList = "normal|silent|bad-crc|wrong-type|junk|truncate|slow";

class DanteModeCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"dante"}; }
    std::string getArguments() const override { return modeList; }
    std::string getSummary() const override { return "how the Dante module behind the FPGA serial port answers"; }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override
    {
        DanteSimState::Mode mode = DanteSimState::Normal;
        // A wrong word count and an unknown name give the same message, which lists every mode.
        if (arguments.size() != 1 || !DanteSimState::modeFromName(arguments[0], mode)) {
            err << "unitsim: dante takes one of " << modeList << "\n";
            return _badWords;
        }
        try {
            DanteSimState state;
            state.setMode(mode);
            // Choosing normal also resets the request count to zero, so a later show dante counts
            // from a fresh start.
            if (mode == DanteSimState::Normal)
                state.clearRequests();
        } catch (const std::exception& error) {
            err << "unitsim: " << error.what() << "\n";
            return _failed;
        }
        out << "Dante module: " << DanteSimState::modeName(mode) << "\n";
        return _done;
    }
};

class DanteShowCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"show dante"}; }
    std::string getSummary() const override { return "the Dante module's mode and the requests it received"; }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override
    {
        if (!arguments.empty()) {
            err << "unitsim: show dante takes no arguments\n";
            return _badWords;
        }
        try {
            DanteSimState state;
            unsigned total = 0;
            // total counts every request recorded since the last clear, so it can exceed the at
            // most 64 returned.
            std::vector<DanteSimState::Request> requests = state.getRequests(total);
            out << "mode: " << DanteSimState::modeName(state.getMode()) << "\n";
            out << "requests received: " << total << "\n";
            for (const auto& request : requests)
                out << "request type " << request.type << " argument " << request.argument << "\n";
        } catch (const std::exception& error) {
            err << "unitsim: " << error.what() << "\n";
            return _failed;
        }
        return _done;
    }
};

} // namespace

std::vector<std::unique_ptr<UnitsimCommand>> DanteCommands::all()
{
    std::vector<std::unique_ptr<UnitsimCommand>> commands;
    commands.push_back(std::make_unique<DanteModeCommand>());
    commands.push_back(std::make_unique<DanteShowCommand>());
    return commands;
}
