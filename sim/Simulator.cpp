#include "Simulator.h"

#include "BoardIdLayout.h"
#include "BoardIdModel.h"
#include "DanteSerialModel.h"
#include "DanteSerialRegisters.h"
#include "Hd44780Model.h"
#include "LcdLayout.h"
#include "PortModels.h"
#include "RegisterModels.h"
#include "SwitchModels.h"

namespace {

// The models of the front panel's chips: the board-id shift register and the LCD controller.
std::vector<std::pair<std::string, RegisterModels::Factory>> panelModels()
{
    return {{BoardIdLayout::_sectionName, BoardIdModel::create},
            {LcdLayout::_sectionName, Hd44780Model::create},
            {DanteSerialRegisters::_sectionName, DanteSerialModel::create}};
}

}  // namespace

void Simulator::registerModels()
{
    for (auto& model : panelModels())
        RegisterModels::add(model.first, std::move(model.second));
    PortModels::registerModels();
    SwitchModels::registerModels();
}

void Simulator::unregisterModels()
{
    for (const auto& model : panelModels())
        RegisterModels::remove(model.first);
    PortModels::unregisterModels();
    SwitchModels::unregisterModels();
}

std::vector<std::string> Simulator::sections()
{
    std::vector<std::string> names;
    for (const auto& list : {panelModels(), PortModels::models(), SwitchModels::models()})
        for (const auto& model : list)
            names.push_back(model.first);
    return names;
}
