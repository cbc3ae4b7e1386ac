#include "unit/UnitHardware.h"

// On the unit every section is the real hardware: nothing to compose.
void UnitHardware::compose(bool) {}

std::vector<std::string> UnitHardware::modelledSections() { return {}; }
