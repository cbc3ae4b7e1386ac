/*
 * Checks how UnitHardware composes the simulated unit. It tests which sections it models, with
 * each name listed once and the list matching the Simulator's. It tests that compose registers
 * their models only when passed true. It tests that mapping a test-mode section with no model is
 * logged as a notice once models are composed. TearDown unregisters the models so each test starts
 * with none.
 */
#include "framework/LogCapture.h"
#include "libLcd/LcdLayout.h"
#include "libboardid/BoardIdLayout.h"
#include "libhwmap/HardwareMapping.h"
#include "libhwmap/RegisterModels.h"
#include "libhwmap/tests/support/ShmName.h"
#include "sim/Simulator.h"
#include "unit/UnitHardware.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class UnitComposition : public ::testing::Test {
protected:
    void TearDown() override { Simulator::unregisterModels(); }
};

TEST_F(UnitComposition, ListsTheSectionsItModels)
{
    const std::vector<std::string> sections = UnitHardware::modelledSections();
    for (const char* name : {BoardIdLayout::_sectionName, LcdLayout::_sectionName}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(1, std::count(sections.begin(), sections.end(), name));
    }
    // Vector equality also requires the same order as Simulator::sections.
    EXPECT_EQ(sections, Simulator::sections());
}

TEST_F(UnitComposition, ComposesOnlyInTestMode)
{
    UnitHardware::compose(false);
    EXPECT_FALSE(RegisterModels::any());

    UnitHardware::compose(true);
    for (const std::string& name : UnitHardware::modelledSections()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(RegisterModels::has(name));
    }
}

TEST_F(UnitComposition, ASectionMappedWithoutAModelIsLogged)
{
    LogCapture log;
    // The misspelt name has no model, so it is the one section that can trigger the notice.
    ShmName misspelt{"LCD_DISPALY"};
    const std::string line = "HardwareMapping::map test-mode section \"" + misspelt.str() + "\" has no hardware model\n";

    // Without a simulated unit there is nothing a section could be missing.
    {
        // With no models composed, the mapping must not log the line.
        HardwareMapping section(misspelt, true);
        section.map(0x70000000, 4);
    }
    EXPECT_FALSE(log.contains(line));

    UnitHardware::compose(true);
    {
        HardwareMapping section(misspelt, true);
        section.map(0x70000000, 4);
    }
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, line));
}

}  // namespace
