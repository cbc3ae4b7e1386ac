/*
 * Adapts unitsim's commands to the snake cable. Each port command is wrapped so that it runs
 * between two exchanges with the joined cable, and "show cable" prints the cable and what each end
 * publishes. findCable turns a failure from SnakeCable::joined() into a message and a _failed
 * status. exchange holds PortSimState's mutex, the same mutex the register models take.
 */
#include "sim/SnakeCableCommands.h"

#include "sim/PortSimState.h"
#include "sim/SnakeCable.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace {

using Words = std::vector<std::string>;

// The cable this unit is joined to, null when it stands alone; a cable named but unusable is
// said on err.
bool findCable(SnakeCable*& cable, std::ostream& err)
{
    // A null cable with a true result means the unit stands alone. False means a cable is named
    // but cannot be used.
    try {
        cable = SnakeCable::joined();
        return true;
    } catch (const std::exception& error) {
        err << "unitsim: " << error.what() << "\n";
        return false;
    }
}

void exchange(SnakeCable& cable)
{
    std::lock_guard<std::mutex> lock(PortSimState::mutex());
    cable.exchange(PortSimState::instance().fpga);
}

class JoinedCommand : public UnitsimCommand {
public:
    explicit JoinedCommand(std::unique_ptr<UnitsimCommand> command) : _command(std::move(command)) {}
    std::vector<std::string> getNames() const override { return _command->getNames(); }
    std::string getArguments() const override { return _command->getArguments(); }
    std::string getSummary() const override { return _command->getSummary(); }
    // The first exchange gives the command the far end's latest state. The second publishes what
    // the command changed. When the cable cannot be used, the command does not run at all.
    int run(const Words& words, std::ostream& out, std::ostream& err) override
    {
        SnakeCable* cable = nullptr;
        if (!findCable(cable, err))
            return _failed;
        if (cable)
            exchange(*cable);
        int status = _command->run(words, out, err);
        if (cable)
            exchange(*cable);
        return status;
    }

private:
    std::unique_ptr<UnitsimCommand> _command;
};

// A link word outside the three known values, such as one written by a newer or stray writer,
// prints as unknown.
const char* linkName(uint32_t link)
{
    switch (link) {
    case SnakeCable::Layout::linkBad:
        return "bad";
    case SnakeCable::Layout::linkGood:
        return "good, not stable";
    case SnakeCable::Layout::linkStable:
        return "good, stable";
    default:
        return "unknown";
    }
}

class ShowCableCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"show cable"}; }
    std::string getSummary() const override
    {
        return "the snake cable to the partner unit (ZENTAR_SIM_SNAKE) and what each end publishes";
    }
    int run(const Words& words, std::ostream& out, std::ostream& err) override
    {
        // Any extra word gives _badWords, and Unitsim::run then prints this command's usage line.
        if (!words.empty())
            return _badWords;
        SnakeCable* cable = nullptr;
        if (!findCable(cable, err))
            return _failed;
        if (!cable) {
            out << "No snake cable: this unit stands alone (" << SnakeCable::pathVariable
                << " is not set); \"unitsim partner\" sets what it learns of its partner.\n";
            return _done;
        }
        // Exchanging first makes this end's published words current before the snapshot is taken.
        exchange(*cable);
        SnakeCable::Layout layout = cable->snapshot();
        std::ostringstream text;
        text << "Snake cable " << cable->getPath() << ": " << linkName(layout.link) << ", fibre mode "
             << layout.fibreMode << "; this unit is end " << SnakeCable::endName(cable->getEnd()) << "\n";
        for (SnakeCable::EndId end : {SnakeCable::endA, SnakeCable::endB}) {
            const SnakeCable::Layout::End& published = layout.ends[end];
            // setw applies to one insertion only, so it is given again for audio. Data links 0x5
            // print as 0x05. The sync port is stored as 0-7 and printed as 1-8.
            text << "End " << SnakeCable::endName(end) << std::hex << std::setfill('0') << ": data 0x" << std::setw(2)
                 << (published.links & 0xFF) << ", audio 0x" << std::setw(2) << (published.links >> 8 & 0xFF)
                 << std::dec << ", clock code " << published.clockCode << ", sync port " << published.syncPort + 1
                 << "\n";
        }
        out << text.str();
        return _done;
    }
};

}  // namespace

namespace SnakeCableCommands {

// Each wrapper takes ownership of one command and keeps its names, so matching by name works as
// before.
std::vector<std::unique_ptr<UnitsimCommand>> joined(std::vector<std::unique_ptr<UnitsimCommand>> commands)
{
    std::vector<std::unique_ptr<UnitsimCommand>> wrapped;
    for (auto& command : commands)
        wrapped.push_back(std::make_unique<JoinedCommand>(std::move(command)));
    return wrapped;
}

std::unique_ptr<UnitsimCommand> showCable() { return std::make_unique<ShowCableCommand>(); }

}  // namespace SnakeCableCommands
