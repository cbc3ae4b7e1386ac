#pragma once

#include "sim/UnitsimCommand.h"

#include <memory>
#include <vector>

// unitsim for a unit joined to another by a snake cable (SnakeCable): the port commands see the
// cable's state and the far end's, and what they change of this unit reaches the far end.
namespace SnakeCableCommands {

// The port commands, each bringing the cable's state into this unit's before it runs and
// publishing this unit's to the cable after. A unit that stands alone runs them as they are.
std::vector<std::unique_ptr<UnitsimCommand>> joined(std::vector<std::unique_ptr<UnitsimCommand>> commands);

// "show cable": the cable, and what each of its ends publishes.
std::unique_ptr<UnitsimCommand> showCable();

}  // namespace SnakeCableCommands
