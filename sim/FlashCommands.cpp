/*
 * Defines the four unitsim flash commands over the unit root's SimulatedFlash. A command that
 * needs a flash gets the root and stops with _failed when the root is empty or holds no flash.
 * show prints the partition table beside the FIS directory, and RedBoot's options as the libraries
 * read them through /proc/mtd. read copies one partition to out, create writes the default flash,
 * and power shows or changes the simulated power. Wrong words return _badWords.
 */
#include "sim/FlashCommands.h"

#include "framework/UnitRoot.h"
#include "framework/Xml.h"
#include "libflashparts/Fis.h"
#include "libflashparts/RedbootFlashConfig.h"
#include "mtd/Mtd.h"
#include "sim/DefaultFlash.h"
#include "sim/SimulatedFlash.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <map>
#include <sstream>

namespace {

// Always ten characters, e.g. 0x007e0000, so the offset and size columns line up.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The unit root, or empty after saying on err that there is none.
std::string unitRoot(std::ostream& err)
{
    if (!UnitRoot::isSet())
        err << "unitsim: the flash belongs to a unit root: set ZENTAR_ROOT\n";
    return UnitRoot::directory();
}

bool haveFlash(const SimulatedFlash& flash, std::ostream& err)
{
    if (flash.exists())
        return true;
    err << "unitsim: the unit root has no flash (unitsim flash create makes one)\n";
    return false;
}

std::string optionValue(const RedbootOption& option)
{
    // value points at the option's raw field; each type becomes text its own way, and a type not
    // listed falls through to its number.
    const unsigned char* value = option.getValue();
    std::ostringstream text;
    switch (option.getType()) {
    case RedbootOption::Boolean:
        return value[0] ? "true" : "false";
    case RedbootOption::Integer: {
        // memcpy reads the field whatever its alignment, in host byte order.
        uint32_t number;
        std::memcpy(&number, value, sizeof number);
        return std::to_string(number);
    }
    case RedbootOption::Ipv4Address: {
        char dotted[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, value, dotted, sizeof dotted);
        return dotted;
    }
    case RedbootOption::EthernetAddress:
        // Only the first six bytes are shown, two lowercase hex digits each, separated by colons.
        for (int i = 0; i < 6; ++i)
            text << (i ? ":" : "") << std::hex << std::setw(2) << std::setfill('0') << unsigned(value[i]);
        return text.str();
    case RedbootOption::String:
    case RedbootOption::NetworkPort:
    case RedbootOption::Script: {
        // strnlen stops at the first zero or at the field's length, so a field with no terminator
        // stays bounded; newlines are shown as \n so a script prints on one line.
        std::string shown(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value),
                                                                         option.configLength()));
        std::string escaped;
        for (char c : shown)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        return "\"" + escaped + "\"";
    }
    }
    return "(type " + std::to_string(option.getType()) + ")";
}

const char* typeName(RedbootOption::RedbootOptionTypes type)
{
    switch (type) {
    case RedbootOption::Boolean:
        return "boolean";
    case RedbootOption::Integer:
        return "integer";
    case RedbootOption::String:
        return "string";
    case RedbootOption::Script:
        return "script";
    case RedbootOption::Ipv4Address:
        return "ipv4";
    case RedbootOption::EthernetAddress:
        return "esa";
    case RedbootOption::NetworkPort:
        return "netport";
    }
    return "unknown";
}

class FlashShowCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"flash show"}; }
    std::string getSummary() const override { return "the MTD table, the FIS directory and RedBoot's record"; }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override
    {
        if (!arguments.empty()) {
            err << "unitsim: flash show takes no arguments\n";
            return _badWords;
        }
        std::string root = unitRoot(err);
        SimulatedFlash flash(root);
        if (root.empty() || !haveFlash(flash, err))
            return _failed;
        SimulatedFlash::Layout layout = flash.layout();
        // Prints the layout's size and erase block size and the power state, e.g. flash 0x00800000
        // bytes, erase blocks of 0x00010000 for the default flash.
        out << "flash " << hex(layout.size) << " bytes, erase blocks of " << hex(layout.eraseSize) << ", power "
            << flash.powerState() << "\n";

        std::unique_ptr<Fis> fis;
        try {
            // A missing FIS directory is reported on out and the table still prints, with - in the
            // FIS columns.
            fis = std::make_unique<Fis>("/proc/mtd", "FIS directory", false);
        } catch (const std::exception& error) {
            out << "FIS directory: " << error.what() << "\n";
        }
        // Keyed by name; fisColumns erases each entry it prints, so what remains afterwards are
        // directory entries with no partition of the same label.
        std::map<std::string, const FisImageDescriptor*> entries;
        if (fis)
            for (const auto& entry : fis->getDirectory())
                entries[entry.first] = entry.second->getFisImageDescriptor();

        out << std::left << std::setw(7) << "device" << std::setw(17) << "label" << std::setw(12) << "offset"
            << std::setw(12) << "size" << "| " << std::setw(17) << "FIS name" << std::setw(12) << "flash base"
            << std::setw(12) << "size" << "data length\n";
        auto fisColumns = [&](const std::string& name) {
            auto found = entries.find(name);
            if (found == entries.end())
                return std::string("-");
            std::ostringstream text;
            text << std::left << std::setw(17) << name << std::setw(12) << hex(found->second->flashBase)
                 << std::setw(12) << hex(found->second->size) << found->second->dataLength;
            entries.erase(found);
            return text.str();
        };
        for (const SimulatedFlash::Partition& partition : layout.partitions)
            out << std::left << std::setw(7) << ("mtd" + std::to_string(partition.number)) << std::setw(17)
                << partition.label << std::setw(12) << hex(partition.offset) << std::setw(12) << hex(partition.size)
                << "| " << (partition.number == 0 ? std::string("-") : fisColumns(partition.label)) << "\n";
        // Iterates over a copy, because fisColumns erases from entries as it prints each one.
        for (const auto& left : std::map<std::string, const FisImageDescriptor*>(entries))
            out << std::left << std::setw(7) << "-" << std::setw(17) << "-" << std::setw(12) << "-" << std::setw(12)
                << "-" << "| " << fisColumns(left.first) << "\n";

        // RedBoot's record is read from the partition labelled "RedBoot config" in /proc/mtd, not
        // from the SimulatedFlash layout.
        Mtd mtd("/proc/mtd", false);
        showRedboot(mtd.getDeviceByLabel("RedBoot config"), out);
        return _done;
    }

private:
    static void showRedboot(MtdDevice* device, std::ostream& out)
    {
        if (!device) {
            out << "RedBoot config: no partition\n";
            return;
        }
        // RedbootFlashConfig takes an Xml; an empty one is passed because only parsing is used
        // here.
        Xml none("", "");
        RedbootFlashConfig config(none, *device);
        if (!config.parseFlashConfig()) {
            out << "RedBoot config: not valid\n";
            return;
        }
        out << "RedBoot config: valid, " << config.getRedbootOptions().size() << " options, checksum "
            << hex(config.getFlashConfig()._checksum) << "\n";
        for (const auto& entry : config.getRedbootOptions()) {
            const RedbootOption& option = entry.second;
            out << "  " << std::left << std::setw(22) << entry.first << std::setw(9) << typeName(option.getType());
            // An option with an enable key prints its condition before the value, e.g. (if bootp)
            // or (if not bootp).
            if (!option.getEnableKey().empty())
                out << "(if " << (option.getEnableSense() ? "" : "not ") << option.getEnableKey().c_str() << ") ";
            out << optionValue(option) << "\n";
        }
    }
};

class FlashReadCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"flash read"}; }
    std::string getArguments() const override { return "<label>"; }
    std::string getSummary() const override { return "a partition's bytes to standard output"; }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override
    {
        if (arguments.empty()) {
            err << "unitsim: flash read needs a partition label\n";
            return _badWords;
        }
        std::string label;
        // The words are joined with single spaces, so a label such as RedBoot config can be given
        // unquoted.
        for (const std::string& word : arguments)
            label += (label.empty() ? "" : " ") + word;
        std::string root = unitRoot(err);
        SimulatedFlash flash(root);
        if (root.empty() || !haveFlash(flash, err))
            return _failed;
        for (const SimulatedFlash::Partition& partition : flash.layout().partitions) {
            if (partition.label != label)
                continue;
            // Reads the whole partition in one call into a buffer of its size; a short read counts
            // as failure and reports errno.
            std::vector<char> bytes(partition.size);
            if (flash.read(partition.number, 0, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                err << "unitsim: partition \"" << label << "\" cannot be read: " << std::strerror(errno) << "\n";
                return _failed;
            }
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // The flush result decides success, so an output that fails gives _failed.
            return out.flush() ? _done : _failed;
        }
        // Only a partition with exactly the joined label is read; when none has it, the command
        // fails.
        err << "unitsim: no partition labelled \"" << label << "\"\n";
        return _failed;
    }
};

class FlashCreateCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"flash create"}; }
    std::string getSummary() const override { return "a fresh default flash (replaces the one there)"; }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override
    {
        if (!arguments.empty()) {
            err << "unitsim: flash create takes no arguments\n";
            return _badWords;
        }
        std::string root = unitRoot(err);
        // Only the root is needed here: create works whether or not a flash exists.
        if (root.empty())
            return _failed;
        DefaultFlash::create(root);
        out << "flash created in " << root << "\n";
        return _done;
    }
};

class FlashPowerCommand : public UnitsimCommand {
public:
    std::vector<std::string> getNames() const override { return {"flash power"}; }
    std::string getArguments() const override { return "[on | cut <n> [halt]]"; }
    std::string getSummary() const override
    {
        return "show the power, switch it on, or lose it at the n-th erase or write (halt: the writer dies)";
    }
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) override
    {
        std::string root = unitRoot(err);
        SimulatedFlash flash(root);
        if (root.empty() || !haveFlash(flash, err))
            return _failed;
        // No arguments just prints the state; "on" restores power; "cut n" or "cut n halt" arms a
        // cut.
        if (arguments.size() == 1 && arguments[0] == "on") {
            flash.powerOn();
        } else if ((arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == "halt")) &&
                   arguments[0] == "cut") {
            char* end = nullptr;
            unsigned long operations = std::strtoul(arguments[1].c_str(), &end, 10);
            // strtoul accepts a leading minus and wraps the value, so the explicit '-' test
            // rejects "-1"; end must reach the terminator, and the count runs from 1 to
            // 1000000000.
            if (arguments[1].empty() || *end || operations == 0 || operations > 1000000000UL ||
                arguments[1][0] == '-') {
                err << "unitsim: flash power cut needs a count of erases and writes from 1\n";
                return _badWords;
            }
            // The third word can only be halt here, so three arguments mean the writer dies at the
            // cut.
            flash.setPowerCut(static_cast<unsigned>(operations), arguments.size() == 3);
        } else if (!arguments.empty()) {
            err << "unitsim: flash power takes on, or cut and a count\n";
            return _badWords;
        }
        out << "power " << flash.powerState() << "\n";
        return _done;
    }
};

}  // namespace

std::vector<std::unique_ptr<UnitsimCommand>> FlashCommands::all()
{
    std::vector<std::unique_ptr<UnitsimCommand>> commands;
    commands.push_back(std::make_unique<FlashShowCommand>());
    commands.push_back(std::make_unique<FlashReadCommand>());
    commands.push_back(std::make_unique<FlashCreateCommand>());
    commands.push_back(std::make_unique<FlashPowerCommand>());
    return commands;
}
