/*
 * Tests HardwareMapping mostly in test mode, where a section is a POSIX shared-memory object that
 * the tests inspect through sharedWord's own read-only mapping or from a forked child. The cases
 * cover the page arithmetic of map, word access and bounds for get, set, peek and poke, and
 * refused windows that leave the held mapping intact. They also cover the process-wide write
 * counter kept through a registered dummy section, unMap and remapping, and failures to open,
 * resize or map forced by bad names and resource limits. Each test touching the counter registers
 * its dummy and clears it again, because the registration is static state.
 */
#include "libhwmap/HardwareMapping.h"
#include "libhwmap/tests/support/ShmName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Lies 0x30 bytes into its page, so with 16 bytes the mapping is one 4096-byte page with
// offsetInPage 0x30.
const unsigned gpioAddress = 0x80840030;

// Reads a word of a shared-memory object through a mapping of its own, as another process would.
unsigned sharedWord(const std::string& name, unsigned byteOffset)
{
    // Opening fails when the section has not created its object, which turns into an exception
    // rather than a bogus read.
    int descriptor = shm_open(name.c_str(), O_RDONLY, 0);
    if (descriptor < 0)
        throw std::runtime_error("no object " + name);
    struct stat status {};
    // The object's own size is used so that the mapping covers everything the section sized it to.
    fstat(descriptor, &status);
    void* mapped = mmap(nullptr, status.st_size, PROT_READ, MAP_SHARED, descriptor, 0);
    // The descriptor can be closed at once; the mapping stays valid without it.
    close(descriptor);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("cannot map " + name);
    unsigned value = *reinterpret_cast<const volatile unsigned*>(static_cast<char*>(mapped) + byteOffset);
    munmap(mapped, status.st_size);
    return value;
}

// Runs the body in a forked child and returns its exit status (128 + signal when killed).
int inChild(const std::function<int()>& body)
{
    pid_t pid = fork();
    // In the child every exception is swallowed and _exit is used, so gtest's state and static
    // destructors never run twice; 3 marks a body that threw.
    if (pid == 0) {
        int status = 3;
        try {
            status = body();
        } catch (...) {
        }
        _exit(status);
    }
    int status = 0;
    // -1 marks a failed fork or wait, a value no exit status or signal code can take.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The text a map call throws, or "" when it returns.
std::string mapFailure(HardwareMapping& section, unsigned address, unsigned length)
{
    try {
        // Returning the message lets each case compare the exact text map produced.
        section.map(address, length);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// The write counter's current value, seen through a dummy section; counts one write itself.
unsigned countAfterOneWrite(HardwareMapping& dummy)
{
    // This write is counted and then overwritten by the count, so the read returns the count
    // including it.
    dummy.set(0, 0);
    unsigned count = 0;
    dummy.get(0, count);
    return count;
}

class TestModeMapping : public ::testing::Test {
protected:
    // Declared before _section because members are built in declaration order and _section is
    // constructed from it.
    ShmName _name{"hwmap"};
    HardwareMapping _section{_name, true};
};

TEST(HardwareMappingWindow, WholePagesAroundTheWindowWithTheOffsetInPage)
{
    // The expected sizes and offsets below assume the system page is 4096 bytes.
    if (sysconf(_SC_PAGESIZE) != 4096)
        GTEST_SKIP() << "the cases are worked out for 4096-byte pages";
    // Worked example: 0x0FFC with 8 bytes ends at 0x1003 on the second page, giving 8192; 0x2 with
    // 0x2FFF bytes ends at 0x3000, the fourth page, giving 16384.
    struct {
        unsigned address, length, size, offsetInPage;
    } cases[] = {
        {0x80840030, 16, 4096, 0x30},    // the board-id GPIO port
        {0x0FFC, 8, 8192, 0xFFC},        // crosses a page boundary
        {0x0FFC, 4, 4096, 0xFFC},        // ends exactly at the boundary
        {0x1000, 4096, 4096, 0},
        {0x1000, 4097, 8192, 0},
        {0x70000000, 4, 4096, 0},        // the write counter's dummy section
        {0xFFFFF000, 0x1000, 4096, 0},   // the last page of the address space
        {0x2, 0x2FFE, 12288, 0x2},       // last byte 0x2FFF
        {0x2, 0x2FFF, 16384, 0x2},       // last byte 0x3000
    };
    for (const auto& c : cases) {
        ShmName name("hwmapWindow");
        // A new section for each case, released at the end of the iteration before the next case
        // maps again.
        HardwareMapping section(name, true);
        void* mapped = section.map(c.address, c.length);
        SCOPED_TRACE(::testing::Message() << std::hex << c.address << "/" << c.length);
        EXPECT_EQ(section.getMappedAddress(), mapped);
        // The returned start is the page start, not the physical address itself.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(mapped) % 4096);
        EXPECT_EQ(c.address, section.getPhysicalAddress());
        EXPECT_EQ(c.size, section.getSize());
        EXPECT_EQ(c.offsetInPage, section.getOffsetInPage());
    }
}

TEST_F(TestModeMapping, StartsUnmappedAndMapsNothingUntilAsked)
{
    EXPECT_EQ(_name.str(), _section.getName());
    EXPECT_TRUE(_section.isTestMode());
    EXPECT_FALSE(_section.isMapped());
    // An unmapped section reports MAP_FAILED, not null, as its mapped address.
    EXPECT_EQ(MAP_FAILED, _section.getMappedAddress());
    EXPECT_EQ(0u, _section.getSize());
    EXPECT_EQ(0u, _section.getPhysicalAddress());
    // Construction alone creates no shared-memory object.
    EXPECT_FALSE(_name.exists());
}

TEST_F(TestModeMapping, RegistersAreWordsCountedFromThePhysicalAddressInTheSharedObject)
{
    _section.map(gpioAddress, 16);
    ASSERT_TRUE(_section.set(0, 0x01020304));
    ASSERT_TRUE(_section.set(4, 0xA1B2C3D4));
    // Physical 0x80840034 is byte 0x34 of the page, and of the shared-memory object.
    EXPECT_EQ(0xA1B2C3D4u, sharedWord(_name, 0x34));
    EXPECT_EQ(0x01020304u, sharedWord(_name, 0x30));

    struct {
        unsigned offset, word;
    } cases[] = {{0, 0x01020304}, {1, 0x01020304}, {2, 0x01020304}, {3, 0x01020304},
                 {4, 0xA1B2C3D4}, {5, 0xA1B2C3D4}, {7, 0xA1B2C3D4}, {8, 0}};
    for (const auto& c : cases) {
        unsigned value = 0xDEADBEEF;
        EXPECT_TRUE(_section.get(c.offset, value)) << c.offset;
        EXPECT_EQ(c.word, value) << c.offset;
    }
    // An unaligned write lands on the word holding it.
    _section.set(6, 0x55);
    // Offset 6 rounds down to register 4, which is physical 0x80840034 and object byte 0x34.
    EXPECT_EQ(0x55u, sharedWord(_name, 0x34));
}

TEST_F(TestModeMapping, OffsetsOutsideTheMappingAreRefusedNotWrapped)
{
    _section.map(gpioAddress, 16);  // one page, registers from byte 0x30
    // 4096 - 0x30 - 4 = 0xFCC, and 0xFCC + 0x30 = 0xFFC = 4092, the page's last word.
    ASSERT_TRUE(_section.set(4096 - 0x30 - 4, 0x77));  // the page's last word
    EXPECT_EQ(0x77u, sharedWord(_name, 4092));

    // 4096 - 0x30 = 0xFD0 is the first register offset whose byte lies past the page.
    const unsigned outside[] = {4096 - 0x30, 4096 - 0x30 + 3, 4096, 0x7FFFFFFF, 0xFFFFFFFC, 0xFFFFFFFF,
                                0xFFFFFFD0};  // 0xFFFFFFD0 + 0x30 wraps to 0 in 32 bits
    for (unsigned offset : outside) {
        unsigned value = 0x1234;
        EXPECT_FALSE(_section.get(offset, value)) << std::hex << offset;
        // A refused read leaves the caller's value as it was.
        EXPECT_EQ(0x1234u, value);
        EXPECT_FALSE(_section.set(offset, 0xBAD)) << std::hex << offset;
    }
    // peek and poke count from the mapping start, so 4096 is already past the end and 4099 rounds
    // down to 4096.
    for (unsigned mappingOffset : {4096u, 4099u, 0x7FFFFFFFu, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        unsigned value = 0x1234;
        EXPECT_FALSE(_section.peek(mappingOffset, value)) << std::hex << mappingOffset;
        EXPECT_EQ(0x1234u, value);
        EXPECT_FALSE(_section.poke(mappingOffset, 0xBAD)) << std::hex << mappingOffset;
    }
    unsigned first = 1;
    // Register 0 still reads zero, so no refused write landed on it.
    EXPECT_TRUE(_section.get(0, first));
    EXPECT_EQ(0u, first);
}

TEST(HardwareMappingRefusal, EmptyAndWrappingWindowsAreRefusedAndTheMappingHeldStays)
{
    struct {
        unsigned address, length;
        const char* reason;
    } cases[] = {
        {0x80840030, 0, "Refused 0x0 bytes at 0x80840030: the window is empty"},
        {0x1000, 0, "Refused 0x0 bytes at 0x00001000: the window is empty"},
        {0xFFFFFFF0, 0x20, "Refused 0x20 bytes at 0xfffffff0: the window passes the end of the 32-bit address space"},
        {0xFFFFFFFF, 2, "Refused 0x2 bytes at 0xffffffff: the window passes the end of the 32-bit address space"},
        {0x10, 0xFFFFFFFF, "Refused 0xffffffff bytes at 0x00000010: the window passes the end of the 32-bit address space"},
        {0, 0xFFFFFFFF, "Refused 0xffffffff bytes at 0x00000000: the window's pages exceed a 32-bit size"},
    };
    ShmName name("hwmapRefused");
    HardwareMapping section(name, true);
    // A mapping with known contents is held so that each refused call can be shown to leave it in
    // place.
    section.map(gpioAddress, 16);
    section.set(0, 0x5A5A);
    for (const auto& c : cases) {
        // The address is printed as eight zero-padded hex digits and the length unpadded, after a
        // prefix carrying the section name.
        EXPECT_EQ("HardwareMapping::map(" + name.str() + "): " + c.reason, mapFailure(section, c.address, c.length));
        EXPECT_EQ(gpioAddress, section.getPhysicalAddress());
        unsigned value = 0;
        EXPECT_TRUE(section.get(0, value));
        EXPECT_EQ(0x5A5Au, value);
    }
}

TEST(HardwareMappingUnmapped, AccessFailsLeavesTheValueAndIsNotCounted)
{
    ShmName dummyName("hwmapDummy");
    HardwareMapping dummy(dummyName, true);
    // Four bytes at a page start give a one-page dummy whose first word holds the count.
    dummy.map(0x70000000, 4);
    HardwareMapping::setDummySection(&dummy);
    unsigned before = countAfterOneWrite(dummy);

    HardwareMapping unmapped("never-mapped", true);
    unsigned value = 0x1234;
    EXPECT_FALSE(unmapped.set(0, 1));
    EXPECT_FALSE(unmapped.get(0, value));
    EXPECT_FALSE(unmapped.peek(0, value));
    EXPECT_FALSE(unmapped.poke(0, 1));
    // None of the four failed calls touched the caller's value.
    EXPECT_EQ(0x1234u, value);

    unsigned now = 0;
    dummy.get(0, now);
    // Reading the dummy is not a write, so an equal count shows the unmapped set went uncounted.
    EXPECT_EQ(before, now);
    HardwareMapping::setDummySection(nullptr);
}

TEST(HardwareMappingWriteCounter, CountsEveryWriteIntoTheDummySectionWhileOneIsMapped)
{
    ShmName dummyName("hwmapDummy");
    ShmName otherName("hwmapCounted");
    HardwareMapping dummy(dummyName, true);
    HardwareMapping other(otherName, true);
    dummy.map(0x70000000, 4);
    other.map(gpioAddress, 16);

    HardwareMapping::setDummySection(&dummy);
    unsigned start = countAfterOneWrite(dummy);
    other.set(0, 10);
    other.set(4, 11);
    dummy.set(0, 12345);  // the dummy's own writes count too, and the count overwrites them
    // start already includes countAfterOneWrite's own write; the three writes since then bring the
    // word to start + 3.
    EXPECT_EQ(start + 3, sharedWord(dummyName, 0));

    HardwareMapping::setDummySection(nullptr);
    other.set(0, 1);
    other.set(0, 2);
    // With no dummy registered, writes leave the stored count alone.
    EXPECT_EQ(start + 3, sharedWord(dummyName, 0));

    {
        HardwareMapping unmappedDummy("unmapped-dummy", true);
        HardwareMapping::setDummySection(&unmappedDummy);
        other.set(0, 3);
    }  // a registered dummy that goes away removes itself
    other.set(0, 4);

    HardwareMapping::setDummySection(&dummy);
    other.set(0, 5);
    // Only the write after re-registering is added; the writes made with no dummy, or with an
    // unmapped one, left nothing behind.
    EXPECT_EQ(start + 4, sharedWord(dummyName, 0));
    HardwareMapping::setDummySection(nullptr);
}

TEST(HardwareMappingWriteCounter, WritesFromSeveralThreadsAreAllCounted)
{
    ShmName dummyName("hwmapDummy");
    ShmName otherName("hwmapThreads");
    HardwareMapping dummy(dummyName, true);
    HardwareMapping other(otherName, true);
    dummy.map(0x70000000, 4);
    // Each thread writes only its own word, 4 * t, so all threads stay inside the 64-byte window.
    other.map(0x1000, 64);
    HardwareMapping::setDummySection(&dummy);
    unsigned start = countAfterOneWrite(dummy);

    // 4 threads of 5000 writes each make 20000 counted writes.
    const unsigned threads = 4, writes = 5000;
    std::vector<std::thread> writers;
    for (unsigned t = 0; t < threads; ++t)
        writers.emplace_back([&other, t] {
            for (unsigned i = 0; i < writes; ++i)
                other.set(4 * t, i);
        });
    for (std::thread& writer : writers)
        writer.join();
    // The last count stored need not be the highest; the next write settles it.
    EXPECT_EQ(start + threads * writes + 1, countAfterOneWrite(dummy));
    HardwareMapping::setDummySection(nullptr);
}

TEST_F(TestModeMapping, UnMapReleasesRemovesTheNameAndMayBeRepeated)
{
    _section.map(gpioAddress, 16);
    EXPECT_TRUE(_name.exists());
    _section.unMap();
    // unMap removes the shared-memory name that map created.
    EXPECT_FALSE(_name.exists());
    EXPECT_FALSE(_section.isMapped());
    EXPECT_EQ(0u, _section.getSize());
    EXPECT_EQ(0u, _section.getPhysicalAddress());
    unsigned value = 0;
    EXPECT_FALSE(_section.get(0, value));
    // A second unMap with nothing mapped is harmless.
    _section.unMap();
    EXPECT_FALSE(_section.isMapped());

    // Mapping again starts from a fresh object.
    _section.map(0x2000, 8192);
    EXPECT_EQ(8192u, _section.getSize());
    EXPECT_TRUE(_section.get(0, value));
    EXPECT_EQ(0u, value);
}

TEST_F(TestModeMapping, MappingAgainReleasesTheFormerWindowFirst)
{
    _section.map(gpioAddress, 16);
    _section.set(0, 0xABCD);
    // The former window is released before the new one is mapped.
    _section.map(0x0FFC, 8);
    EXPECT_EQ(0x0FFCu, _section.getPhysicalAddress());
    EXPECT_EQ(2 * static_cast<unsigned>(sysconf(_SC_PAGESIZE)), _section.getSize());
    unsigned value = 1;
    // Offset 4 from physical 0x0FFC is byte 0x1000, the first byte of the second page.
    EXPECT_TRUE(_section.get(4, value));  // the second page, freshly zero
    EXPECT_EQ(0u, value);
}

TEST(HardwareMappingNames, AnUnmappedSectionLeavesAnObjectOfTheSameNameAlone)
{
    ShmName name("hwmapForeign");
    // The test creates the object itself; the section never opened it, so unMap must leave the
    // name in place.
    int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_LE(0, descriptor);
    close(descriptor);
    {
        HardwareMapping section(name, true);
        section.unMap();
    }
    EXPECT_TRUE(name.exists());
}

TEST(HardwareMappingProcesses, TwoProcessesMappingOneNameSeeEachOthersWrites)
{
    ShmName name("hwmapShared");
    // The parent writes before the fork, and the child maps the same name to see that write
    // through the shared object.
    HardwareMapping parent(name, true);
    parent.map(gpioAddress, 16);
    parent.set(4, 0x600DF00D);

    int status = inChild([&name] {
        HardwareMapping child(name, true);
        child.map(gpioAddress, 16);
        unsigned seen = 0;
        if (!child.get(4, seen) || seen != 0x600DF00D)
            return 1;
        child.set(8, 0xC0FFEE);
        // Leaves without unMap: the parent still owns the name.
        _exit(0);
    });
    ASSERT_EQ(0, status);
    unsigned reply = 0;
    EXPECT_TRUE(parent.get(8, reply));
    EXPECT_EQ(0xC0FFEEu, reply);
    // The name outlives the child because only the parent's section still holds it.
    EXPECT_TRUE(name.exists());
}

TEST(HardwareMappingFailures, SharedMemoryThatCannotBeOpened)
{
    // shm_open rejects this name; the expected error text is that of EINVAL.
    HardwareMapping section("bad/name", true);
    EXPECT_EQ(std::string("HardwareMapping::map(bad/name): Failed to open shared memory. ") + std::strerror(EINVAL),
              mapFailure(section, gpioAddress, 16));
    EXPECT_FALSE(section.isMapped());
}

TEST(HardwareMappingFailures, SharedMemoryThatCannotBeResizedKeepsItsDescriptorUntilUnMap)
{
    ShmName name("hwmapResize");
    int status = inChild([&name] {
        // Ignoring SIGXFSZ makes growing past RLIMIT_FSIZE fail with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // The soft limit of 4096 bytes is below the 8192 bytes that map(0, 8192) sizes the object
        // to.
        rlimit limit{4096, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        HardwareMapping section(name, true);
        std::string expected =
            "HardwareMapping::map(" + name.str() + "): Failed to resize shared memory. " + std::strerror(EFBIG);
        if (mapFailure(section, 0, 8192) != expected || section.isMapped() || !name.exists())
            return 1;
        section.unMap();  // closes the descriptor left open and removes the name
        return name.exists() ? 2 : 0;
    });
    EXPECT_EQ(0, status);
}

TEST(HardwareMappingFailures, SharedMemoryThatCannotBeMapped)
{
    ShmName name("hwmapNoRoom");
    int status = inChild([&name] {
        // Room for the exception, none for a gigabyte more.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // Pages in use times the page size gives the current address-space size; the limit adds 64
        // MiB, far short of the 1 GiB (0x40000000) requested below.
        rlim_t current = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
        rlimit limit{current + (64u << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        HardwareMapping section(name, true);
        std::string expected =
            "HardwareMapping::map(" + name.str() + "): Failed to map shared memory. " + std::strerror(ENOMEM);
        bool ok = mapFailure(section, 0, 0x40000000) == expected && !section.isMapped();
        section.unMap();
        return ok ? 0 : 1;
    });
    EXPECT_EQ(0, status);
}

TEST(HardwareMappingFailures, PhysicalMemoryThatCannotBeOpened)
{
    // Probes /dev/mem with the flags a unit mapping would use; when it opens, for example with
    // enough privilege, the test is skipped.
    int probe = open("/dev/mem", O_RDWR | O_SYNC);
    // errno is saved before close can change it.
    int error = errno;
    if (probe >= 0) {
        close(probe);
        GTEST_SKIP() << "/dev/mem opens here; the tests never map real physical memory";
    }
    // testMode false sends map to /dev/mem, and the expected message ends with the probe's error
    // text.
    HardwareMapping section("MiiAccess", false);
    EXPECT_FALSE(section.isTestMode());
    EXPECT_EQ(std::string("HardwareMapping::map(MiiAccess): Failed to open /dev/mem ") + std::strerror(error),
              mapFailure(section, 0x80010000, 48));
    EXPECT_FALSE(section.isMapped());
    // unMap after a failed open is harmless.
    section.unMap();
}

}  // namespace
