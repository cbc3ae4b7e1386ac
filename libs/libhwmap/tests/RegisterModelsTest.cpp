/*
 * Checks that a register model registered under a section's shared-memory name is built when that
 * section maps a window in test mode, answers reads through beforeRead, sees writes through
 * afterWrite once they are stored, and is destroyed on remap, unMap or destruction. The Models
 * fixture registers a JournalModel factory for a fresh ShmName, and TearDown removes that
 * registration again. Each JournalModel counts its own construction and destruction and appends
 * events to the fixture's Journal, which the tests then compare. Other tests cover raw peek/poke,
 * which passes the model by, as well as replaced, removed, declining and throwing factories,
 * callbacks of one section running one at a time, and registration from several threads.
 */
#include "libhwmap/HardwareMapping.h"
#include "libhwmap/RegisterModels.h"
#include "libhwmap/tests/support/ShmName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the models of one test saw.
struct Journal {
    int created = 0;
    int destroyed = 0;
    std::vector<std::string> events;
};

// Answers every read with a fixed word and notes each write with the word stored at the time.
class JournalModel : public RegisterModel {
public:
    // The counters let tests check how many models a section created and destroyed, and in which
    // steps.
    JournalModel(Journal& journal, unsigned answer) : _journal(journal), _answer(answer) { ++_journal.created; }
    ~JournalModel() override { ++_journal.destroyed; }

    void beforeRead(HardwareMapping& section, unsigned offset) override
    {
        _journal.events.push_back("read " + std::to_string(offset));
        // The offset is rounded down to its 4-byte word, so a get at 5 plants the answer in the
        // word at 4. The window's offset in the page is added because poke takes page offsets
        // while the callback gets window offsets.
        section.poke(section.getOffsetInPage() + (offset & ~3u), _answer);
    }
    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override
    {
        unsigned stored = 0;
        // The peek reads back what set has just stored, so the "stored" part of the event shows
        // whether the write reached memory before afterWrite ran.
        section.peek(section.getOffsetInPage() + (offset & ~3u), stored);
        _journal.events.push_back("write " + std::to_string(offset) + "=" + std::to_string(value) + " stored " +
                                  std::to_string(stored));
    }

private:
    Journal& _journal;
    unsigned _answer;
};

class Models : public ::testing::Test {
protected:
    // The registry is keyed by name and outlives the fixture, so each test's entry is removed
    // here.
    void TearDown() override { RegisterModels::remove(_name); }

    void addJournal(unsigned answer = 0xCAFE)
    {
        // The lambda captures this, so every model it builds writes into this fixture's journal.
        // The sections are locals of the test body and are gone before the fixture is.
        RegisterModels::add(_name, [this, answer](HardwareMapping&) {
            return std::make_unique<JournalModel>(_journal, answer);
        });
    }

    ShmName _name{"hwmapModel"};
    Journal _journal;
};

TEST_F(Models, AModelAnswersReadsAndSeesWritesAfterTheyAreStored)
{
    addJournal(0xCAFE);
    // True selects test mode. The model is not built here but by map, as
    // TheModelLivesFromMapToUnMap shows.
    HardwareMapping section(_name, true);
    section.map(0x80840030, 16);
    ASSERT_EQ(1, _journal.created);

    unsigned value = 0;
    EXPECT_TRUE(section.get(5, value));
    EXPECT_EQ(0xCAFEu, value);
    EXPECT_TRUE(section.set(8, 77));
    // The read event keeps the unaligned offset 5, and the write shows the value 77 already stored
    // when afterWrite runs.
    EXPECT_EQ((std::vector<std::string>{"read 5", "write 8=77 stored 77"}), _journal.events);
}

TEST_F(Models, RawAccessBypassesTheModelAndTheWriteCounter)
{
    addJournal();
    ShmName dummyName("hwmapModelDummy");
    HardwareMapping dummy(dummyName, true);
    dummy.map(0x70000000, 4);
    HardwareMapping section(_name, true);
    section.map(0x80840030, 16);

    // While the dummy section is set, its word 0 changes with writes made through set: a poke
    // leaves it as it was, and one set raises it by one.
    HardwareMapping::setDummySection(&dummy);
    dummy.set(0, 0);
    // before is read after the dummy's own set, so whatever that set added is already included.
    unsigned before = 0;
    dummy.peek(0, before);
    EXPECT_TRUE(section.poke(0x30, 9));
    unsigned value = 0;
    EXPECT_TRUE(section.peek(0x30, value));
    EXPECT_EQ(9u, value);
    unsigned after = 0;
    dummy.peek(0, after);
    EXPECT_EQ(before, after);

    section.set(0, 1);  // one write through the model is counted once
    dummy.peek(0, after);
    EXPECT_EQ(before + 1, after);
    // The dummy section is cleared so that writes in later tests do not reach this local object.
    HardwareMapping::setDummySection(nullptr);
    // Only set reached the model; the poke and peek left no event.
    EXPECT_EQ((std::vector<std::string>{"write 0=1 stored 1"}), _journal.events);
}

// Traced: the first map builds model 1, the second map destroys it and builds model 2, unMap
// destroys model 2, the third map builds model 3, and leaving the scope destroys it, which gives 3
// created and 3 destroyed.
TEST_F(Models, TheModelLivesFromMapToUnMap)
{
    addJournal();
    {
        HardwareMapping section(_name, true);
        EXPECT_EQ(0, _journal.created);
        section.map(0x1000, 8);
        EXPECT_EQ(1, _journal.created);
        section.map(0x2000, 8);  // a new window, a new model
        EXPECT_EQ(2, _journal.created);
        EXPECT_EQ(1, _journal.destroyed);
        section.unMap();
        EXPECT_EQ(2, _journal.destroyed);
        section.map(0x1000, 8);
    }
    EXPECT_EQ(3, _journal.created);
    EXPECT_EQ(3, _journal.destroyed);
}

TEST_F(Models, OnlyTheSectionOfTheRegisteredNameGetsTheModel)
{
    addJournal(0xCAFE);
    ShmName otherName("hwmapNoModel");
    HardwareMapping other(otherName, true);
    other.map(0x1000, 8);
    unsigned value = 1;
    other.get(0, value);
    other.set(0, 2);
    // With no model, the new shared memory reads zero, so the 1 placed in value is overwritten
    // with 0.
    EXPECT_EQ(0u, value);
    EXPECT_EQ(0, _journal.created);
    EXPECT_TRUE(_journal.events.empty());
}

TEST_F(Models, NoModelOutsideTestMode)
{
    // Where /dev/mem can be opened, a non-test-mode map could reach real physical memory, so the
    // test is skipped.
    int probe = open("/dev/mem", O_RDWR | O_SYNC);
    if (probe >= 0) {
        close(probe);
        GTEST_SKIP() << "/dev/mem opens here; the tests never map real physical memory";
    }
    bool asked = false;
    RegisterModels::add(_name, [&asked](HardwareMapping&) {
        asked = true;
        return std::unique_ptr<RegisterModel>();
    });
    HardwareMapping section(_name, false);
    // With /dev/mem unavailable, the non-test-mode map throws, and the factory is never consulted.
    EXPECT_THROW(section.map(0x80840030, 16), std::runtime_error);
    EXPECT_FALSE(asked);
}

TEST_F(Models, RegistrationsAreReplacedRemovedAndMayDeclineToModel)
{
    EXPECT_FALSE(RegisterModels::has(_name));
    addJournal(1);
    addJournal(2);  // replaces the first
    EXPECT_TRUE(RegisterModels::has(_name));
    {
        HardwareMapping section(_name, true);
        section.map(0x1000, 8);
        unsigned value = 0;
        section.get(0, value);
        // 2 rather than 1 shows that the second add replaced the first factory.
        EXPECT_EQ(2u, value);
    }

    // A factory that returns null leaves the section without a model, so a set of 5 reads back as
    // 5.
    RegisterModels::add(_name, [](HardwareMapping&) { return std::unique_ptr<RegisterModel>(); });
    {
        HardwareMapping section(_name, true);
        section.map(0x1000, 8);
        section.set(0, 5);
        unsigned value = 0;
        section.get(0, value);
        EXPECT_EQ(5u, value);
    }

    RegisterModels::remove(_name);
    EXPECT_FALSE(RegisterModels::has(_name));
    HardwareMapping section(_name, true);
    section.map(0x1000, 8);
    // The count stays at the 1 from the first block, because the declining factory and the removed
    // name build nothing.
    EXPECT_EQ(1, _journal.created);
}

TEST_F(Models, AFactoryThatThrowsLeavesTheSectionUnmapped)
{
    RegisterModels::add(_name, [](HardwareMapping&) -> std::unique_ptr<RegisterModel> {
        throw std::runtime_error("model refused");
    });
    HardwareMapping section(_name, true);
    // The exception passes out of map; afterwards the section is unmapped and no shared-memory
    // object of that name remains.
    EXPECT_THROW(section.map(0x1000, 8), std::runtime_error);
    EXPECT_FALSE(section.isMapped());
    EXPECT_FALSE(_name.exists());
}

// Counts reads in a register word with a read-modify-write that only holds if callbacks of one
// section never overlap.
class ReadCounter : public RegisterModel {
public:
    // The word at page offset 0 serves as the counter. The yield widens the gap between peek and
    // poke, so overlapping callbacks would lose increments.
    void beforeRead(HardwareMapping& section, unsigned) override
    {
        unsigned count = 0;
        section.peek(0, count);
        std::this_thread::yield();
        section.poke(0, count + 1);
    }
};

TEST_F(Models, CallbacksOfOneSectionRunOneAtATime)
{
    RegisterModels::add(_name, [](HardwareMapping&) { return std::make_unique<ReadCounter>(); });
    HardwareMapping section(_name, true);
    section.map(0x1000, 8);
    const unsigned threads = 4, reads = 2000;
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t)
        readers.emplace_back([&section] {
            unsigned value = 0;
            for (unsigned i = 0; i < reads; ++i)
                section.get(4, value);
        });
    for (std::thread& reader : readers)
        reader.join();
    unsigned count = 0;
    section.peek(0, count);
    // 4 threads × 2000 reads = 8000, which holds only if no increment was lost.
    EXPECT_EQ(threads * reads, count);
}

TEST(RegisterModelsTable, RegistersFromSeveralThreadsAtOnce)
{
    const unsigned threads = 4, names = 200;
    std::vector<std::thread> registrars;
    for (unsigned t = 0; t < threads; ++t)
        registrars.emplace_back([t] {
            for (unsigned i = 0; i < names; ++i) {
                std::string name = "tableTest." + std::to_string(t) + "." + std::to_string(i);
                RegisterModels::add(name, [](HardwareMapping&) { return std::unique_ptr<RegisterModel>(); });
                RegisterModels::has(name);
            }
        });
    for (std::thread& registrar : registrars)
        registrar.join();
    unsigned found = 0;
    for (unsigned t = 0; t < threads; ++t)
        for (unsigned i = 0; i < names; ++i) {
            std::string name = "tableTest." + std::to_string(t) + "." + std::to_string(i);
            // Every name is counted once and removed, so the result must be 800 and no entries are
            // left in the global registry.
            found += RegisterModels::has(name);
            RegisterModels::remove(name);
        }
    EXPECT_EQ(threads * names, found);
}

}  // namespace
