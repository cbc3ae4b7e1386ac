/*
 * Empty default callbacks let a model override only the hook it needs.
 */
#include "libhwmap/RegisterModel.h"

void RegisterModel::beforeRead(HardwareMapping&, unsigned) {}

void RegisterModel::afterWrite(HardwareMapping&, unsigned, unsigned) {}
