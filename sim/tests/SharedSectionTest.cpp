/*
 * Checks SharedSection over POSIX shared memory objects named by ShmName. Opening a missing object
 * throws and creates nothing. OpenOrCreate creates the object at a given size, and later opens
 * keep the larger existing size. Word reads and writes outside the object fail without touching
 * the value, and an object of size zero is refused.
 */
#include "libhwmap/tests/support/ShmName.h"
#include "sim/SharedSection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <stdexcept>

namespace {

TEST(SharedSection, OpeningAMissingSectionFailsAndCreatesNothing)
{
    ShmName name("sharedMissing");
    try {
        SharedSection section(name, SharedSection::OpenExisting);
        ADD_FAILURE() << "opened a missing section";
    } catch (const std::runtime_error& error) {
        // The message ends with strerror of ENOENT, the error shm_open reports for a missing name.
        EXPECT_EQ("SharedSection(" + name.str() + "): cannot open it. " + std::strerror(ENOENT), error.what());
    }
    EXPECT_FALSE(name.exists());
    EXPECT_FALSE(SharedSection::exists(name));
}

TEST(SharedSection, CreatesGrowsNeverShrinksAndNeverRemoves)
{
    ShmName name("sharedCreated");
    {
        SharedSection created(name, SharedSection::OpenOrCreate, 8192);
        EXPECT_TRUE(created.wasCreated());
        EXPECT_EQ(8192u, created.getSize());
        EXPECT_TRUE(created.write(8188, 0xABCD));
    }
    EXPECT_TRUE(SharedSection::exists(name));
    {
        // Opening with a smaller size keeps the existing 8192 bytes: nothing shrinks the object,
        // and it outlives each SharedSection.
        SharedSection opened(name, SharedSection::OpenOrCreate, 4096);
        EXPECT_FALSE(opened.wasCreated());
        EXPECT_EQ(8192u, opened.getSize());
    }
    SharedSection existing(name, SharedSection::OpenExisting);
    unsigned value = 0;
    EXPECT_TRUE(existing.read(8190, value));  // the word holding the byte
    EXPECT_EQ(0xABCDu, value);
}

TEST(SharedSection, WordsOutsideTheObjectAreRefused)
{
    ShmName name("sharedBounds");
    SharedSection section(name, SharedSection::OpenOrCreate, 4096);
    unsigned value = 7;
    // 4096 is just past the end and 4099 is a word straddling it. The near-maximum offsets check
    // that the bound does not wrap, since adding a word's size to -4 would wrap around to 0.
    for (std::size_t offset : {std::size_t(4096), std::size_t(4099), std::size_t(-1), std::size_t(-4)}) {
        EXPECT_FALSE(section.read(offset, value)) << offset;
        EXPECT_FALSE(section.write(offset, 1)) << offset;
    }
    EXPECT_EQ(7u, value);
}

TEST(SharedSection, AnEmptyObjectIsRefused)
{
    ShmName name("sharedEmpty");
    EXPECT_THROW(SharedSection(name, SharedSection::OpenOrCreate), std::runtime_error);
    EXPECT_FALSE(name.exists());  // made by the failed call, so removed by it

    // Created here and left at size zero, as by another process that has not sized it yet. Because
    // SharedSection did not create it, the refusal leaves it in place.
    int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);  // another's, not yet sized
    ASSERT_LE(0, descriptor);
    close(descriptor);
    try {
        SharedSection section(name, SharedSection::OpenExisting);
        ADD_FAILURE() << "opened an empty section";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ("SharedSection(" + name.str() + "): it is empty", std::string(error.what()));
    }
    EXPECT_TRUE(name.exists());
}

}  // namespace
