/*
 * Tests a cable whose two ends share one file. Each end is built on the same path. An exchange
 * with a unit's Fpga port state publishes that unit's ports into the cable and copies in what the
 * other end published. A link state or fibre mode set at either end is seen by both units. Further
 * tests cover the clock code each selector gives, reopening an existing cable, re-laying a file of
 * other bytes, and refusing paths that cannot hold a cable.
 */
#include "ports/FpgaRegisters.h"
#include "sim/SnakeCable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// A cable in a fresh file with both of its ends, each beside a unit's port state.
class SnakeCableEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp needs a writable array ending in six X's, which it replaces in place, so each
        // test gets its own directory and no two tests share a cable file.
        char directory[] = "/tmp/snakeCableXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(directory));
        _directory = directory;
        path = _directory + "/cable";
        a = std::make_unique<SnakeCable>(path, SnakeCable::endA);
        b = std::make_unique<SnakeCable>(path, SnakeCable::endB);
    }
    void TearDown() override
    {
        // The ends go first, then the file, then the directory, because rmdir fails on a directory
        // that still holds the file.
        a.reset();
        b.reset();
        std::remove(path.c_str());
        rmdir(_directory.c_str());
    }
    // Both units look at the cable once: each publishes, then each learns.
    void exchange()
    {
        // Three looks are needed: A's first look runs before B has published anything, so only A's
        // second look can learn B's state.
        a->exchange(unitA);
        b->exchange(unitB);
        a->exchange(unitA);
    }

    std::string path;
    std::unique_ptr<SnakeCable> a;
    std::unique_ptr<SnakeCable> b;
    PortSimState::Fpga unitA{};
    PortSimState::Fpga unitB{};

private:
    std::string _directory;
};

TEST_F(SnakeCableEnds, ANewCableIsBadSingleModeAndTeachesNothing)
{
    // Stale partner values are set beforehand so the checks below show that a new cable clears
    // them rather than leaving them in place.
    unitA.partnerClockCode = 1;
    unitA.partnerDataUp = 0xFF;
    unitB.aes50DataUp = 0xFF;
    exchange();
    EXPECT_EQ(0u, unitA.snakeGood);
    EXPECT_EQ(0u, unitA.snakeStable);
    EXPECT_EQ(1u, unitA.fibreMode);
    EXPECT_EQ(0u, unitA.partnerDataUp);
    EXPECT_EQ(0u, unitA.partnerClockCode);
}

TEST_F(SnakeCableEnds, EitherEndSetsTheLinkForBoth)
{
    struct Case {
        SnakeCable* from;
        SnakeCable::Layout::Link link;
        uint32_t good;
        uint32_t stable;
    };
    // The cases run in order on one cable, so each shows a setting from one end replacing the
    // previous one, which may have come from the other end; linkGood gives good without stable.
    for (const Case& c : {Case{a.get(), SnakeCable::Layout::linkStable, 1, 1},
                          Case{b.get(), SnakeCable::Layout::linkBad, 0, 0},
                          Case{b.get(), SnakeCable::Layout::linkGood, 1, 0},
                          Case{a.get(), SnakeCable::Layout::linkBad, 0, 0}}) {
        c.from->setLink(c.link);
        exchange();
        for (const PortSimState::Fpga* unit : {&unitA, &unitB}) {
            EXPECT_EQ(c.good, unit->snakeGood) << c.link;
            EXPECT_EQ(c.stable, unit->snakeStable) << c.link;
        }
    }
    b->setFibreMode(2);
    exchange();
    EXPECT_EQ(2u, unitA.fibreMode);
    EXPECT_EQ(2u, unitB.fibreMode);
}

TEST_F(SnakeCableEnds, EachEndLearnsTheOthersLinksClockAndSyncPortOverAGoodCable)
{
    a->setLink(SnakeCable::Layout::linkStable);
    unitB.aes50DataUp = 0x0F;
    unitB.aes50AudioUp = 0x3C;  // audio without data is no audio
    unitB.snakeClockSelect = SnakePortSetRegisters::clockStrandSlave;
    b->publishSyncPort(5);
    unitA.aes50DataUp = 0x81;
    unitA.aes50AudioUp = 0x01;
    exchange();
    EXPECT_EQ(0x0Fu, unitA.partnerDataUp);
    // B's audio 0x3C is masked by its data 0x0F, giving 0x0C.
    EXPECT_EQ(0x0Cu, unitA.partnerAudioUp);
    // The code 4 comes from B's strand-slave selector.
    EXPECT_EQ(4u, unitA.partnerClockCode);
    EXPECT_EQ(5u, unitA.partnerSyncPort);
    // A's audio 0x01 lies within its data 0x81, so both pass unchanged; A's zero-initialised
    // selector gives clock code 1.
    EXPECT_EQ(0x81u, unitB.partnerDataUp);
    EXPECT_EQ(0x01u, unitB.partnerAudioUp);
    EXPECT_EQ(1u, unitB.partnerClockCode);

    // A port going down on B reaches A at A's next look; over a bad cable nothing does.
    unitB.aes50DataUp = 0x0E;
    exchange();
    EXPECT_EQ(0x0Eu, unitA.partnerDataUp);
    EXPECT_EQ(0x0Cu, unitA.partnerAudioUp);
    b->setLink(SnakeCable::Layout::linkBad);
    exchange();
    // Once the link is bad, all four partner fields read zero, including the sync port that B
    // published earlier.
    EXPECT_EQ(0u, unitA.partnerDataUp);
    EXPECT_EQ(0u, unitA.partnerAudioUp);
    EXPECT_EQ(0u, unitA.partnerClockCode);
    EXPECT_EQ(0u, unitA.partnerSyncPort);
    b->setLink(SnakeCable::Layout::linkGood);
    exchange();
    // Restoring a good link brings back B's latest data and the sync port published once before,
    // so the cable keeps what B published while the link was bad.
    EXPECT_EQ(0x0Eu, unitA.partnerDataUp);
    EXPECT_EQ(5u, unitA.partnerSyncPort);
}

TEST(SnakeCableClock, TheClockCodeFollowsTheSelectorAndTheForcedInternalClock)
{
    namespace reg = SnakePortSetRegisters;
    struct Case {
        uint32_t select;
        uint32_t control;
        uint32_t code;
    };
    // The same strand-slave selector gives 4 with the clock enabled but 1 when the internal clock
    // is forced; the AES3 selector gives 0.
    for (const Case& c : {Case{reg::clockMaster, 0, 1}, Case{reg::clockTorusSlave, 0, 2},
                          Case{reg::clockStrandSlave, reg::controlClockEnable, 4},
                          Case{reg::clockStrandSlave, reg::controlForceInternalClock, 1},
                          Case{reg::clockAes3, 0, 0}})
        EXPECT_EQ(c.code, SnakeCable::clockCode(c.select, c.control)) << c.select << " " << c.control;
}

TEST_F(SnakeCableEnds, AReopenedCableKeepsItsStateAndAFileOfOtherBytesIsLaidOutAfresh)
{
    a->setLink(SnakeCable::Layout::linkStable);
    // A second end opened on the same path while `a` is still open reads the link that `a` wrote.
    SnakeCable again(path, SnakeCable::endB);
    EXPECT_EQ(uint32_t(SnakeCable::Layout::linkStable), again.snapshot().link);

    std::string other = path + ".other";
    // The file holds text longer than a cable's layout, and opening it must lay down the same
    // defaults as a new cable: the magic value, a bad link and fibre mode 1.
    std::ofstream(other) << "not a cable, and longer than one: ........................................";
    SnakeCable laidOut(other, SnakeCable::endA);
    SnakeCable::Layout layout = laidOut.snapshot();
    EXPECT_EQ(SnakeCable::Layout::magicValue, layout.magic);
    EXPECT_EQ(uint32_t(SnakeCable::Layout::linkBad), layout.link);
    EXPECT_EQ(1u, layout.fibreMode);
    std::remove(other.c_str());
}

TEST(SnakeCableFile, APathThatHoldsNoCableIsRefusedWithItsName)
{
    // "/tmp" is a directory, and the other path has no parent directory; both must throw a
    // runtime_error whose message contains the path.
    for (const char* path : {"/tmp", "/nonexistent-directory/cable"}) {
        try {
            SnakeCable cable(path, SnakeCable::endA);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << path;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string::npos, std::string(error.what()).find(path)) << error.what();
        }
    }
}

}  // namespace
