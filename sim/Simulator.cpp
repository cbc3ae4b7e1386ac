#include "sim/Simulator.h"

#include "libLcd/LcdLayout.h"
#include "libboardid/BoardIdLayout.h"
#include "libhwmap/RegisterModels.h"
#include "sim/Aes50Commands.h"
#include "sim/BoardIdModel.h"
#include "sim/DanteSerialModel.h"
#include "sim/Hd44780Model.h"
#include "sim/PortModels.h"
#include "sim/SwitchModels.h"
#include "tools/serialhost/DanteSerialRegisters.h"

namespace {

// The models of the front panel's chips (the board-id shift register and the LCD controller), the
// FPGA's serial port with the Dante module, and the devices on the AES50 ports.
std::vector<std::pair<std::string, RegisterModels::Factory>> panelModels()
{
    std::vector<std::pair<std::string, RegisterModels::Factory>> models = {
        {BoardIdLayout::_sectionName, BoardIdModel::create},
        {LcdLayout::_sectionName, Hd44780Model::create},
        {DanteSerialRegisters::_sectionName, DanteSerialModel::create}};
    for (auto& model : Aes50Commands::models())
        models.push_back(std::move(model));
    return models;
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
