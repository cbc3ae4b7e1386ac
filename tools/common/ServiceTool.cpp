/*
 * Gives each service tool its testMode option and its execute sequence. execute parses the command
 * line, decides test mode from the option's value, composes the unit accordingly, then calls the
 * tool's run. Each exception caught there ends with status 1. numberOption turns an unparsable or
 * out-of-range option into a ToolRefusal whose message states the expected range.
 */
#include "tools/common/ServiceTool.h"

#include "tools/common/ToolNumber.h"
#include "unit/UnitHardware.h"

#include <iostream>
#include <sstream>

ServiceTool::ServiceTool(int argc, char** argv, const std::string& name) : Application(argc, argv, name)
{
    // Only the values in isTestModeValue's list turn test mode on; "off" and anything else mean
    // the hardware.
    _args.addArg('t', "testMode", "off", Args::Valued, "on: the simulated unit instead of the hardware");
}

bool ServiceTool::isTestModeValue(const std::string& value)
{
    // The comparison is exact and case-sensitive, so "On" or "1" leave test mode off.
    return value == "on" || value == "yes" || value == "true" || value == "enabled";
}

unsigned long ServiceTool::numberOption(const std::string& name, int base, unsigned long maximum,
                                        const std::string& what)
{
    std::string text = _args.getValue(name);
    unsigned long value = 0;
    if (ToolNumber::parse(text, base, maximum, value))
        return value;
    std::ostringstream message;
    message << "Error in " << what << " \"" << text << "\": ";
    // For example, base 16, maximum 255, what "address" and text "zz" give: Error in address "zz":
    // hexadecimal number from 0 to 0xff expected.
    message << (base == 16 ? "hexadecimal " : base == 10 ? "decimal " : "") << "number from 0 to ";
    if (base == 16)
        message << "0x" << std::hex;
    message << maximum << " expected";
    throw ToolRefusal(message.str());
}

int ServiceTool::execute()
{
    try {
        initialise();
        _testMode = isTestModeValue(_args.getValue("testMode"));
        // Composing before run registers the simulated models before the tool maps any register.
        UnitHardware::compose(_testMode);
        run();
        return _exitStatus;
    } catch (const ArgsError&) {
        // initialise has said why.
        return 1;
    } catch (const ToolRefusal& refusal) {
        std::cerr << refusal.what() << std::endl;
        displayUsage();
        return 1;
    } catch (const std::runtime_error& error) {
        // In the foreground the message goes to std::clog; otherwise it goes through the
        // application's error log.
        if (isInTheForeground())
            std::clog << "Caught runtime error: " << error.what() << std::endl;
        else
            this->error("Caught runtime error:%s\n", error.what());
        return 1;
    }
}
