#pragma once

#include <string>
#include <vector>

// The simulated unit: hardware models for the sections of a program running in test mode on a PC.
class Simulator {
public:
    // Registers every hardware model under its section's name (RegisterModels); a section then
    // gets its model when mapped in test mode. Outside test mode nothing changes.
    static void registerModels();
    static void unregisterModels();
    // The names of the sections the simulator models.
    static std::vector<std::string> sections();
};
