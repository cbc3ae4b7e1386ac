#pragma once

#include "libhwmap/HardwareMapping.h"

#include <string>

class SystemLogInterface;
class Xml;

// A hardware section that logs through its owner and finds its window in the hardware
// description.
class MappedSection : public HardwareMapping {
public:
    MappedSection(const std::string& name, SystemLogInterface& log, bool testMode);
    ~MappedSection() override;

    // Maps the window named by the "address" and "length" attributes of the one element the
    // XPath query finds. A query finding no element or several, or an element lacking either
    // attribute, is logged and leaves the section unmapped; failures of map are thrown.
    void connectToHardware(Xml& description, std::string query);

protected:
    SystemLogInterface& _log;
};
