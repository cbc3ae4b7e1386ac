#include "Simulator.h"

#include "BoardIdLayout.h"
#include "BoardIdModel.h"
#include "Hd44780Model.h"
#include "LcdLayout.h"
#include "PortModels.h"
#include "RegisterModels.h"
#include "SwitchModels.h"

void Simulator::registerModels()
{
    RegisterModels::add(BoardIdLayout::_sectionName, BoardIdModel::create);
    RegisterModels::add(LcdLayout::_sectionName, Hd44780Model::create);
    PortModels::registerModels();
    SwitchModels::registerModels();
}

void Simulator::unregisterModels()
{
    RegisterModels::remove(BoardIdLayout::_sectionName);
    RegisterModels::remove(LcdLayout::_sectionName);
    PortModels::unregisterModels();
    SwitchModels::unregisterModels();
}
