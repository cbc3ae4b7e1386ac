#pragma once

#include <functional>
#include <vector>

// Hooks one manager runs for others once it reaches a point of its start; callers append their
// own and hand the list on.
using CallbackFunctions = std::vector<std::function<void()>>;
