/*
 * Provides the unitsim commands that set and show the simulated port hardware: the AES50 ports,
 * the snake link, the partner unit, the fibre module, the reset button, and the switch chips'
 * registers and counters. Each command checks its words and returns _badWords for any it does not
 * accept. Each holds PortSimState's mutex while it touches the shared state. When a snake cable
 * joins two units, the snake and fibre changes also go to the cable so both ends see them. all
 * builds one fresh instance of every command.
 */
#include "sim/PortCommands.h"

#include "ports/FpgaRegisters.h"
#include "sim/PortSimState.h"
#include "sim/SnakeCable.h"
#include "switch/SwitchRegisters.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace {

using Words = std::vector<std::string>;

// Accepts a whole word in any base that strtoul's base 0 takes (decimal, 0x hex, leading-0 octal),
// up to maximum. For example, "0x1F" with a maximum of 31 gives 31, while "32" is refused.
bool parseNumber(const std::string& word, unsigned& value, unsigned maximum)
{
    // strtoul would read an empty word as 0 with end already at the terminator, so it is refused
    // here.
    if (word.empty())
        return false;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(word.c_str(), &end, 0);
    // A trailing character, a leading minus (which strtoul would wrap to a large value) or too
    // large a value is refused, and value is left untouched.
    if (*end != '\0' || word.front() == '-' || parsed > maximum)
        return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

// "3" gives bit 2, "all" every port.
bool parsePorts(const std::string& word, uint32_t& mask)
{
    if (word == "all") {
        // The eight AES50 ports are bits 0 to 7.
        mask = 0xFF;
        return true;
    }
    unsigned port = 0;
    // Users number the ports 1 to 8 and the bits run 0 to 7. So 0 is refused, and port 8 becomes
    // bit 7, mask 0x80.
    if (!parseNumber(word, port, 8) || port == 0)
        return false;
    mask = 1u << (port - 1);
    return true;
}

bool parseUpDown(const std::string& word, bool& up)
{
    // up is set even on failure (it is false for any word but "up"), so callers use it only when
    // true is returned.
    up = word == "up";
    return up || word == "down";
}

// data|audio up|down on a pair of link masks: audio needs data, and data down takes audio.
bool changeLinks(const Words& words, uint32_t mask, uint32_t& data, uint32_t& audio)
{
    bool up = false;
    // words[0] names the link and words[1] the direction. Any other count or word gives false and
    // leaves both masks unchanged.
    if (words.size() != 2 || !parseUpDown(words[1], up))
        return false;
    if (words[0] == "data") {
        data = up ? data | mask : data & ~mask;
        // Audio rides on data, so taking data down takes audio down too. For example, with data
        // 0x03 and audio 0x03, "data down" on mask 0x01 leaves both at 0x02.
        if (!up)
            audio &= ~mask;
    } else if (words[0] == "audio") {
        audio = up ? audio | mask : audio & ~mask;
        // Bringing audio up brings data up with it, which keeps audio a subset of data.
        if (up)
            data |= mask;
    } else {
        return false;
    }
    return true;
}

// aes50 takes a port or all, then either a link change through changeLinks on this unit's masks,
// or octet with a byte that becomes a single port's received signalling byte.
class Aes50Command : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"aes50"}; }
    std::string getArguments() const override { return "<1-8|all> data|audio up|down | <1-8> octet <0xNN>"; }
    std::string getSummary() const override { return "brings an AES50 port's links up or down, sets its received signalling byte"; }
    int run(const Words& words, std::ostream&, std::ostream& err) override
    {
        uint32_t mask = 0;
        if (words.empty() || !parsePorts(words[0], mask)) {
            // With no words at all, the message shows empty quotes.
            err << "unitsim: no AES50 port \"" << (words.empty() ? "" : words[0]) << "\"\n";
            return _badWords;
        }
        // The port word is stripped off, so rest holds only the action words.
        Words rest(words.begin() + 1, words.end());
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        unsigned octet = 0;
        // octet takes one port only. With all, or with a value above 0xFF, the words fall through
        // to changeLinks, which refuses them.
        if (rest.size() == 2 && rest[0] == "octet" && words[0] != "all" && parseNumber(rest[1], octet, 0xFF)) {
            // The mask has exactly one bit set here, so this sets the byte for that one port.
            for (unsigned port = 0; port < 8; ++port) {
                if (mask & (1u << port))
                    fpga.ingressOctet[port] = octet;
            }
            return _done;
        }
        return changeLinks(rest, mask, fpga.aes50DataUp, fpga.aes50AudioUp) ? _done : _badWords;
    }
};

class SnakeCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"snake"}; }
    std::string getArguments() const override { return "good|stable|unstable|bad"; }
    std::string getSummary() const override { return "the snake link: good (not yet stable), stable, unstable or bad"; }
    int run(const Words& words, std::ostream&, std::ostream&) override
    {
        // Exactly one word, checked before the lock is taken.
        if (words.size() != 1)
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        // good and unstable set the same flags: the link is good but not stable.
        if (words[0] == "good" || words[0] == "unstable") {
            fpga.snakeGood = 1;
            fpga.snakeStable = 0;
        } else if (words[0] == "stable") {
            fpga.snakeGood = 1;
            fpga.snakeStable = 1;
        } else if (words[0] == "bad") {
            fpga.snakeGood = 0;
            fpga.snakeStable = 0;
        } else {
            // An unknown word returns before the cable is touched, and the flags are unchanged.
            return _badWords;
        }
        // A cable between two units: the change is the cable's, both ends see it.
        if (SnakeCable* cable = SnakeCable::joined())
            cable->setLink(fpga.snakeStable ? SnakeCable::Layout::linkStable
                           : fpga.snakeGood ? SnakeCable::Layout::linkGood
                                            : SnakeCable::Layout::linkBad);
        return _done;
    }
};

class PartnerCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"partner"}; }
    std::string getArguments() const override
    {
        return "clock internal|snake|aes50|<code 0-7> | sync <1-8> | aes50 <1-8|all> data|audio up|down";
    }
    std::string getSummary() const override { return "the unit at the far end of the snake, as the FPGA reports it"; }
    int run(const Words& words, std::ostream&, std::ostream& err) override
    {
        // Every accepted form has at least two words. Longer forms check their own counts below.
        if (words.size() < 2)
            return _badWords;
        // With a cable joined, the partner is the unit at the far end. Its state is refused here,
        // and nothing in this unit's state changes.
        if (SnakeCable* cable = SnakeCable::joined()) {
            err << "unitsim: this unit's partner is the unit at end " << SnakeCable::endName(cable->getFarEnd())
                << " of the snake cable " << cable->getPath() << ": change that unit with its own unitsim\n";
            return _failed;
        }
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        unsigned value = 0;
        if (words[0] == "clock" && words.size() == 2) {
            // The names map to codes 1, 2 and 4, the same codes partnerClockName shows by name.
            // Any number from 0 to 7 sets the code directly.
            if (words[1] == "internal")
                fpga.partnerClockCode = 1;
            else if (words[1] == "snake")
                fpga.partnerClockCode = 2;
            else if (words[1] == "aes50")
                fpga.partnerClockCode = 4;
            else if (parseNumber(words[1], value, 7))
                fpga.partnerClockCode = value;
            else
                return _badWords;
            return _done;
        }
        if (words[0] == "sync" && words.size() == 2) {
            if (!parseNumber(words[1], value, 8) || value == 0) {
                err << "unitsim: no AES50 port \"" << words[1] << "\"\n";
                return _badWords;
            }
            // Stored zero-based: "sync 1" stores 0, and show ports adds one back.
            fpga.partnerSyncPort = value - 1;
            return _done;
        }
        uint32_t mask = 0;
        // Needs exactly four words: aes50, a port or all, data or audio, then up or down. The last
        // two go to changeLinks on the partner's masks.
        if (words[0] == "aes50" && words.size() == 4 && parsePorts(words[1], mask))
            return changeLinks(Words(words.begin() + 2, words.end()), mask, fpga.partnerDataUp, fpga.partnerAudioUp)
                       ? _done
                       : _badWords;
        // Covers an unknown first word and a right word with the wrong count.
        return _badWords;
    }
};

class FibreCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"fibre"}; }
    std::string getArguments() const override { return "single|multi|<mode>"; }
    std::string getSummary() const override { return "the mode the snake's fibre module reports"; }
    int run(const Words& words, std::ostream&, std::ostream&) override
    {
        if (words.size() != 1)
            return _badWords;
        unsigned mode = 0;
        // single and multi give modes 1 and 2, which show ports names. Any other 32-bit number is
        // stored as given.
        if (words[0] == "single")
            mode = 1;
        else if (words[0] == "multi")
            mode = 2;
        else if (!parseNumber(words[0], mode, 0xFFFFFFFFu))
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::instance().fpga.fibreMode = mode;
        // A joined cable is handed the same mode, so the far unit sees it too.
        if (SnakeCable* cable = SnakeCable::joined())
            cable->setFibreMode(mode);
        return _done;
    }
};

class ResetButtonCommand : public UnitsimCommand {
public:
    // One class serves both directions. all registers one instance with press true (hold reset,
    // press reset) and one with false (release reset).
    explicit ResetButtonCommand(bool press) : _press(press) {}
    std::vector<std::string> getNames() const override
    {
        if (_press)
            return {"hold reset", "press reset"};
        return {"release reset"};
    }
    std::string getSummary() const override
    {
        return _press ? "holds the front-panel reset button down" : "lets the reset button go";
    }
    int run(const Words& words, std::ostream&, std::ostream&) override
    {
        if (!words.empty())
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        // The button is stored as 1 while held and 0 when released.
        PortSimState::instance().fpga.resetButton = _press ? 1 : 0;
        return _done;
    }

private:
    bool _press;
};

class PortsDefaultsCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"ports defaults"}; }
    std::string getSummary() const override
    {
        return "every link down, partner internal, single-mode fibre, button up, switch chips empty";
    }
    int run(const Words& words, std::ostream&, std::ostream&) override
    {
        if (!words.empty())
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        // Everything returns to its defaults through PortSimState::reset, with the lock held so
        // that no command shown here runs in the middle of it.
        PortSimState::instance().reset();
        return _done;
    }
};

// Both spellings are four characters wide, so the show ports columns line up.
const char* upDown(bool up) { return up ? "up  " : "down"; }
const char* yesNo(bool yes) { return yes ? "yes" : "no"; }

std::string clockName(unsigned select)
{
    switch (select) {
    case SnakePortSetRegisters::clockMaster:
        return "master";
    case SnakePortSetRegisters::clockStrandSlave:
        return "AES50 slave";
    case SnakePortSetRegisters::clockTorusSlave:
        return "snake slave";
    default:
        // An unknown selection shows as its number, for example "mode 5".
        return "mode " + std::to_string(select);
    }
}

std::string partnerClockName(unsigned code)
{
    switch (code) {
    case 1:
        return "internal";
    case 2:
        return "snake";
    case 4:
        return "aes50";
    default:
        // Same names and codes as PartnerCommand accepts. Other codes print as numbers.
        return "code " + std::to_string(code);
    }
}

// Which AES50 port the set's clock follows, as the manager last wrote it.
std::string clockFollows(uint32_t clockControl)
{
    // Without the strand-slave bit the set runs on its own clock. Otherwise the masked port field
    // is zero-based, so a field of 2 shows "follows port 3".
    if (!(clockControl & Aes50PortSetRegisters::clockStrandSlave))
        return "its own";
    return "follows port " + std::to_string((clockControl & Aes50PortSetRegisters::clockSlavePortMask) + 1);
}

class ShowPortsCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"show ports"}; }
    std::string getSummary() const override { return "the AES50 ports, the snake, the partner and the reset button"; }
    int run(const Words& words, std::ostream& out, std::ostream&) override
    {
        if (!words.empty())
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        const PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        std::ostringstream text;
        // Hex stays on through the port lines, where the port numbers 1 to 8 read the same in
        // either base, and it is turned off before the clock text. The zero fill only affects
        // fields given setw.
        text << std::hex << std::setfill('0');
        for (unsigned port = 0; port < 8; ++port) {
            bool data = fpga.aes50DataUp & (1u << port);
            // Audio shows as up only where data is also up, matching the rule that changeLinks
            // keeps.
            bool audio = data && (fpga.aes50AudioUp & (1u << port));
            unsigned control = fpga.portControl[port];
            text << "AES50 port " << port + 1 << ": data " << upDown(data) << " audio " << upDown(audio)
                 << " enabled " << yesNo(control & Aes50PortRegisters::controlEnable) << " muted "
                 << yesNo(control & Aes50PortRegisters::controlMute) << " octet in 0x" << std::setw(2)
                 << fpga.ingressOctet[port] << " out 0x" << std::setw(2) << fpga.egressOctet[port] << "\n";
        }
        // The hunt group and auto-hunt both come from the sync control word. The group prints as
        // two hex digits.
        text << "AES50 set: reset " << yesNo(fpga.setControl & Aes50PortSetRegisters::controlReset) << ", rate "
             << ((fpga.setSampleRate & Aes50PortSetRegisters::sampleRate96k) ? "96k" : "48k") << ", hunt group 0x"
             << std::setw(2) << (fpga.setSyncControl & Aes50PortSetRegisters::syncGroupMask) << " auto "
             << yesNo(fpga.setSyncControl & Aes50PortSetRegisters::autoHuntEnable) << std::dec << ", clock "
             << clockFollows(fpga.setClockControl) << "\n";
        // The snake is shown as bad whenever the good flag is clear, whatever the stable flag
        // holds.
        text << "Snake: " << (fpga.snakeGood ? (fpga.snakeStable ? "good, stable" : "good, not stable") : "bad")
             << "; transceivers in reset " << yesNo(fpga.snakeControl & SnakePortSetRegisters::controlTransceiverReset)
             << ", clock " << clockName(fpga.snakeClockSelect) << ", forced internal "
             << yesNo(fpga.snakeControl & SnakePortSetRegisters::controlForceInternalClock) << ", muted "
             << yesNo(fpga.snakeControl & SnakePortSetRegisters::controlGlobalMute) << ", PLL "
             << (fpga.snakePllMode == SnakePortRegisters::pllCopper ? "copper" : "optical") << ", rate "
             << ((fpga.snakeSampleRate & SnakePortSetRegisters::sampleRate96k) ? "96k" : "48k") << "\n";
        // Modes 1 and 2 get names. Any other mode prints as its number.
        text << "Fibre module: "
             << (fpga.fibreMode == 1 ? "single-mode" : fpga.fibreMode == 2 ? "multi-mode" : "mode " + std::to_string(fpga.fibreMode))
             << "\n";
        text << "Partner: clock " << partnerClockName(fpga.partnerClockCode) << ", sync port "
             << fpga.partnerSyncPort + 1 << std::hex << ", data 0x" << std::setw(2) << (fpga.partnerDataUp & 0xFF)
             << ", audio 0x" << std::setw(2) << (fpga.partnerAudioUp & fpga.partnerDataUp & 0xFF) << std::dec << "\n";
        text << "Reset button: " << (fpga.resetButton ? "held" : "up") << "\n";
        out << text.str();
        return _done;
    }
};

const char* egressName(unsigned code)
{
    static const char* const names[] = {"unmodified", "untagged", "tagged", "not a member"};
    // The two-bit code indexes the table, so any value gives one of the four names.
    return names[code & 3];
}

class ShowSwitchCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"show switch"}; }
    std::string getSummary() const override { return "the switch chips' port set-up, VLAN tables and PHY registers"; }
    int run(const Words& words, std::ostream& out, std::ostream&) override
    {
        if (!words.empty())
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        const PortSimState::Switches& state = PortSimState::instance().switches;
        std::ostringstream text;
        text << "Marvell 88E6096 (SMI address 2)\n";
        // Each port's physical control register is read from that port's device on the chip.
        for (unsigned port = 0; port < Marvell::maximumPorts; ++port) {
            unsigned pcs = state.marvell[Marvell::portDevice(port)][Marvell::portPhysicalControl];
            // Only ports whose link is forced are listed.
            if (!(pcs & Marvell::pcsForcedLink))
                continue;
            text << "  port " << std::setw(2) << port << ": " << speed(pcs & Marvell::pcsSpeedMask) << " "
                 << ((pcs & Marvell::pcsDuplexValue) ? "full" : "half") << " duplex, flow control "
                 << ((pcs & Marvell::pcsFlowControlValue) ? "on" : "off") << ", link "
                 << ((pcs & Marvell::pcsLinkValue) ? "up" : "down") << "\n";
        }
        // Every VLAN id up to the VTU's id mask is scanned, and only valid entries are printed.
        for (unsigned vlan = 0; vlan <= Marvell::vtuVidMask; ++vlan) {
            const auto& entry = state.vtu[vlan];
            if (!entry.valid)
                continue;
            text << "  VLAN " << vlan << ":";
            for (unsigned port = 0; port < Marvell::maximumPorts; ++port) {
                // Each data word holds four ports at four bits apiece, with the code in the low
                // two bits. For example, port 6 is in word 1 at bits 8 and 9. Code 3, not a
                // member, is left out.
                unsigned code = (entry.data[port / 4] >> ((port % 4) * 4)) & 3u;
                if (code != 3)
                    text << " " << port << " " << egressName(code) << ";";
            }
            text << "\n";
        }
        text << "Vitesse VSC7390\n";
        for (unsigned port = 0; port < Vitesse::maximumPorts; ++port) {
            unsigned mac = state.vitessePorts[port][Vitesse::macConfig];
            // A port is listed when its MAC config is non-zero or when it has been written at all,
            // so a written zero still shows.
            if (!mac && !(state.vitesseMacWritten & (1u << port)))
                continue;
            text << "  port " << std::setw(2) << port << ": " << speed(mac & Vitesse::macSpeedMask) << " "
                 << ((mac & Vitesse::macFullDuplex) ? "full" : "half") << " duplex, flow control "
                 << ((mac & Vitesse::macFlowControl) ? "on" : "off") << ", link "
                 << ((mac & Vitesse::macLinkUp) ? "up" : "down") << "\n";
        }
        // All 4096 VLAN ids are scanned. A VLAN shows when any port bit is set in its mask.
        for (unsigned vlan = 0; vlan < 4096; ++vlan) {
            uint32_t mask = state.vitesseVlans[vlan];
            if (!mask)
                continue;
            text << "  VLAN " << vlan << ":";
            for (unsigned port = 0; port < Vitesse::maximumPorts; ++port) {
                if (mask & (1u << port))
                    text << " " << port;
            }
            text << "\n";
        }
        for (unsigned phy = 0; phy < 32; ++phy) {
            for (unsigned reg = 0; reg < 32; ++reg) {
                // Only non-zero PHY registers are printed, in hex.
                if (state.vitessePhys[phy][reg])
                    text << "  PHY " << phy << " register " << reg << ": 0x" << std::hex << state.vitessePhys[phy][reg]
                         << std::dec << "\n";
            }
        }
        out << text.str();
        return _done;
    }

private:
    static const char* speed(unsigned code)
    {
        static const char* const names[] = {"10", "100", "1000", "auto"};
        // The two-bit speed code indexes the four names.
        return names[code & 3];
    }
};

// The counters of a switch port, by the names the statistics dump shows.
class CounterCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"counter"}; }
    std::string getArguments() const override { return "marvell|vitesse <port> <name> <value>"; }
    std::string getSummary() const override { return "sets a switch port's counter (names as the statistics show them)"; }
    int run(const Words& words, std::ostream&, std::ostream& err) override
    {
        if (words.size() != 4)
            return _badWords;
        // The first word chooses the chip and must be marvell or vitesse.
        bool marvell = words[0] == "marvell";
        if (!marvell && words[0] != "vitesse")
            return _badWords;
        unsigned port = 0;
        unsigned value = 0;
        unsigned ports = marvell ? Marvell::maximumPorts : Vitesse::maximumPorts;
        // The port must be below the chosen chip's port count. The value may be any 32-bit number.
        if (!parseNumber(words[1], port, ports - 1) || !parseNumber(words[3], value, 0xFFFFFFFFu))
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Switches& state = PortSimState::instance().switches;
        if (marvell) {
            // Names must match exactly. The first match wins and is stored at that counter's
            // pointer.
            for (const Marvell::Counter& counter : Marvell::counters) {
                if (words[2] == counter.name) {
                    state.marvellCounters[port][counter.pointer] = value;
                    return _done;
                }
            }
        } else {
            for (unsigned counter = 0; counter < Vitesse::counterCount; ++counter) {
                if (words[2] == Vitesse::counterNames[counter]) {
                    // Counters for this chip live in the port's register array, at counterBase
                    // plus the counter's index.
                    state.vitessePorts[port][Vitesse::counterBase + counter] = value;
                    return _done;
                }
            }
        }
        // Reached only when no name matched on the chosen chip.
        err << "unitsim: no counter \"" << words[2] << "\"\n";
        return _badWords;
    }
};

// A management path whose busy bit never clears, so that the tools' time-outs can be seen.
class StallCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"stall"}; }
    std::string getArguments() const override { return "vitesse|marvell|mii on|off"; }
    std::string getSummary() const override { return "stalls a switch chip or the CPU's MII bus (busy for ever)"; }
    int run(const Words& words, std::ostream&, std::ostream&) override
    {
        // The on/off word is checked before the chip name.
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Switches& state = PortSimState::instance().switches;
        uint32_t* flag = words[0] == "vitesse" ? &state.stallVitesse
                         : words[0] == "marvell" ? &state.stallMarvell
                         : words[0] == "mii"     ? &state.stallMii
                                                 : nullptr;
        // An unknown chip name leaves the flag null, so this returns _badWords without changing
        // anything.
        if (!flag)
            return _badWords;
        *flag = words[1] == "on" ? 1 : 0;
        return _done;
    }
};

// A register of a PHY on the CPU's MII bus.
class PhyCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"phy"}; }
    std::string getArguments() const override { return "<address 0-31> <register 0-31> <value>"; }
    std::string getSummary() const override { return "sets a register of a PHY on the CPU's MII bus"; }
    int run(const Words& words, std::ostream&, std::ostream&) override
    {
        unsigned phy = 0;
        unsigned reg = 0;
        unsigned value = 0;
        // Address and register both range from 0 to 31, and the value must fit in 16 bits.
        if (words.size() != 3 || !parseNumber(words[0], phy, 31) || !parseNumber(words[1], reg, 31) ||
            !parseNumber(words[2], value, 0xFFFF))
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        // Stored in mdioPhys, the CPU's MII bus, which is separate from the vitessePhys registers
        // that show switch lists.
        PortSimState::instance().switches.mdioPhys[phy][reg] = static_cast<uint16_t>(value);
        return _done;
    }
};

// The fibre transceiver's optical power registers.
class FibrePowerCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"fibre power"}; }
    std::string getArguments() const override { return "<tx> <rx> (tenths of a microwatt: 5000 is 0.5 mW)"; }
    std::string getSummary() const override { return "the transmit and receive power the fibre transceiver reports"; }
    int run(const Words& words, std::ostream&, std::ostream&) override
    {
        unsigned tx = 0;
        unsigned rx = 0;
        // Each power value may be any 32-bit number.
        if (words.size() != 2 || !parseNumber(words[0], tx, 0xFFFFFFFFu) || !parseNumber(words[1], rx, 0xFFFFFFFFu))
            return _badWords;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        // The transmit and receive values are replaced together.
        PortSimState::instance().fibre = {tx, rx};
        return _done;
    }
};

}  // namespace

namespace PortCommands {

// Each call builds a new set of 13 commands, with the reset button registered twice, once for each
// direction.
std::vector<std::unique_ptr<UnitsimCommand>> all()
{
    std::vector<std::unique_ptr<UnitsimCommand>> commands;
    commands.push_back(std::make_unique<Aes50Command>());
    commands.push_back(std::make_unique<SnakeCommand>());
    commands.push_back(std::make_unique<PartnerCommand>());
    commands.push_back(std::make_unique<FibreCommand>());
    commands.push_back(std::make_unique<ResetButtonCommand>(true));
    commands.push_back(std::make_unique<ResetButtonCommand>(false));
    commands.push_back(std::make_unique<PortsDefaultsCommand>());
    commands.push_back(std::make_unique<ShowPortsCommand>());
    commands.push_back(std::make_unique<ShowSwitchCommand>());
    commands.push_back(std::make_unique<CounterCommand>());
    commands.push_back(std::make_unique<StallCommand>());
    commands.push_back(std::make_unique<PhyCommand>());
    commands.push_back(std::make_unique<FibrePowerCommand>());
    return commands;
}

}  // namespace PortCommands
