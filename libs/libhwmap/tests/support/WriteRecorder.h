#pragma once

#include "libhwmap/RegisterModel.h"

#include <utility>
#include <vector>

// (offset, value) of each register write, in order.
using Writes = std::vector<std::pair<unsigned, unsigned>>;

// A register model that notes every write of its section; the registers otherwise hold what is
// written.
class WriteRecorder : public RegisterModel {
public:
    explicit WriteRecorder(Writes& writes) : _writes(writes) {}
    void afterWrite(HardwareMapping&, unsigned offset, unsigned value) override { _writes.emplace_back(offset, value); }

private:
    Writes& _writes;
};
