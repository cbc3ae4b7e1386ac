#pragma once

#include "libhwmap/RegisterModel.h"

#include <functional>
#include <memory>
#include <string>

// The process's table of register models by section name. The simulator fills it; a section
// mapped in test mode takes a model from it (see RegisterModel). Safe to use from any thread.
class RegisterModels {
public:
    // Makes the model for a freshly mapped section; may return null for no model.
    using Factory = std::function<std::unique_ptr<RegisterModel>(HardwareMapping& section)>;

    // Registers the factory for the section name, replacing an earlier one.
    static void add(const std::string& sectionName, Factory factory);
    static void remove(const std::string& sectionName);
    static bool has(const std::string& sectionName);
    // True while any model is registered: the process runs a simulated unit.
    static bool any();
    // A new model for the section, or null when none is registered under its name.
    static std::unique_ptr<RegisterModel> create(HardwareMapping& section);
};
