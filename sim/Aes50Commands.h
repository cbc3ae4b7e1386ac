#pragma once

#include "libhwmap/RegisterModels.h"
#include "sim/UnitsimCommand.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The devices plugged into the AES50 ports: their register models, and
// unitsim aes50 <n> message send <text> | receive.
class Aes50Commands {
public:
    static std::vector<std::unique_ptr<UnitsimCommand>> all();
    static std::vector<std::pair<std::string, RegisterModels::Factory>> models();
};
