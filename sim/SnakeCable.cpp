/*
 * Maps a small file that the simulators of two units share as their snake cable, and reads and
 * writes its 32-bit words with acquire and release atomics. The constructor lays out a new or
 * unrecognised file once, under an exclusive flock, so two ends opening it together agree on one
 * layout. The environment is read once into a function-local static: joined() turns it into a
 * pointer or a thrown problem, while the IfJoined helpers quietly skip a missing or unusable
 * cable. exchange() copies the shared cable words and the far end's words into this unit's FPGA
 * state, and writes this end's links and clock code back.
 */
#include "sim/SnakeCable.h"

#include "framework/FileDescriptor.h"
#include "ports/FpgaRegisters.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One bit per AES50 port, eight ports. It masks both halves of an End's links word, data in bits
// 0-7 and audio in bits 8-15.
constexpr uint32_t portBits = 0xFFu;

}  // namespace

SnakeCable::SnakeCable(const std::string& path, EndId end) : _path(path), _end(end)
{
    auto fail = [&](const std::string& what) {
        int error = errno;
        throw std::runtime_error("SnakeCable(" + path + "): " + what + (error ? std::strerror(error) : ""));
    };
    // Closed however the constructor leaves; the mapping outlives it.
    FileDescriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (file.get() < 0)
        fail("cannot open it. ");
    struct stat status {};
    if (fstat(file.get(), &status) != 0)
        fail("cannot read its size. ");
    // Only a regular file has a fixed size that can be grown and mapped. A directory, FIFO or
    // device is refused.
    if (!S_ISREG(status.st_mode)) {
        errno = 0;
        fail("not a regular file");
    }
    // The two ends may open a new cable at once: one lays it out, the other sees it laid out.
    if (flock(file.get(), LOCK_EX) != 0)
        fail("cannot lock it. ");
    // The size was read before the lock, so the other end may have grown the file in between.
    // Truncating to the same size then leaves its contents as they are. A new, empty file is
    // zero-filled up to sizeof(Layout).
    if (static_cast<std::size_t>(status.st_size) < sizeof(Layout) &&
        ftruncate(file.get(), static_cast<off_t>(sizeof(Layout))) != 0)
        fail("cannot size it. ");
    // MAP_SHARED makes both processes' stores reach the same pages. The mapping stays valid after
    // the descriptor closes.
    void* mapped = mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (mapped == MAP_FAILED)
        fail("cannot map it. ");
    _layout = static_cast<Layout*>(mapped);
    // The magic is stored last and with release order, so a file showing it already holds a link
    // word and a fibre mode. After the memset, both Ends read links 0, clock code 0 and sync port
    // 0.
    if (load(_layout->magic) != Layout::magicValue) {
        std::memset(_layout, 0, sizeof(Layout));
        store(_layout->link, Layout::linkBad);
        store(_layout->fibreMode, 1);
        store(_layout->magic, Layout::magicValue);
    }
    flock(file.get(), LOCK_UN);
}

SnakeCable::~SnakeCable()
{
    if (_layout)
        munmap(_layout, sizeof(Layout));
}

namespace {

// The cable the environment names, or why there is none usable; read once: the environment of a
// unit does not change while it runs.
struct Joined {
    std::unique_ptr<SnakeCable> cable;
    std::string problem;
};

const Joined& fromEnvironment()
{
    // Initialising a function-local static runs once, even when several threads call at once. A
    // problem is kept for the life of the process, so every later joined() throws it again.
    static const Joined joined = [] {
        Joined result;
        const char* path = std::getenv(SnakeCable::pathVariable);
        // An unset or empty path means a unit that stands alone: no cable and no problem.
        if (!path || !*path)
            return result;
        const char* end = std::getenv(SnakeCable::endVariable);
        std::string name = end ? end : "";
        // For example, ZENTAR_SIM_SNAKE set and ZENTAR_SIM_SNAKE_END unset gives name "", and a
        // problem that ends in: not "".
        if (name != "a" && name != "A" && name != "b" && name != "B") {
            result.problem = std::string(SnakeCable::endVariable) + " must be \"a\" or \"b\" for the unit joined by " +
                             SnakeCable::pathVariable + "=" + path + ", not \"" + name + "\"";
            return result;
        }
        try {
            result.cable = std::make_unique<SnakeCable>(
                path, name == "a" || name == "A" ? SnakeCable::endA : SnakeCable::endB);
        } catch (const std::exception& error) {
            result.problem = error.what();
        }
        return result;
    }();
    return joined;
}

}  // namespace

SnakeCable* SnakeCable::joined()
{
    const Joined& joined = fromEnvironment();
    if (!joined.problem.empty())
        throw std::runtime_error(joined.problem);
    return joined.cable.get();
}

// A cable that cannot be used was said when the models were registered: the unit runs as if alone.
void SnakeCable::exchangeIfJoined(PortSimState::Fpga& fpga) noexcept
{
    // These helpers read the stored cable directly instead of calling joined(), so a stored
    // problem is not thrown from a noexcept function. A null cable does nothing.
    if (SnakeCable* cable = fromEnvironment().cable.get())
        cable->exchange(fpga);
}

void SnakeCable::publishSyncPortIfJoined(unsigned port) noexcept
{
    if (SnakeCable* cable = fromEnvironment().cable.get())
        cable->publishSyncPort(port);
}

void SnakeCable::exchange(PortSimState::Fpga& fpga)
{
    uint32_t link = load(_layout->link);
    // Link good (1) gives snakeGood 1 and snakeStable 0. Only linkStable (2) sets both.
    fpga.snakeGood = link != Layout::linkBad ? 1 : 0;
    fpga.snakeStable = link == Layout::linkStable ? 1 : 0;
    fpga.fibreMode = load(_layout->fibreMode);

    // Over a bad cable the FPGA learns nothing of the far end.
    const Layout::End& far = _layout->ends[getFarEnd()];
    // A far links word of 0x0305 gives partnerDataUp 0x05 and partnerAudioUp 0x03. Over a bad
    // link, both are 0.
    uint32_t links = fpga.snakeGood ? load(far.links) : 0;
    fpga.partnerDataUp = links & portBits;
    fpga.partnerAudioUp = (links >> 8) & portBits;
    fpga.partnerClockCode = fpga.snakeGood ? load(far.clockCode) : 0;
    fpga.partnerSyncPort = fpga.snakeGood ? load(far.syncPort) & 7u : 0;

    Layout::End& own = _layout->ends[_end];
    uint32_t data = fpga.aes50DataUp & portBits;
    // Audio counts only on ports whose data is up. With data 0x0F and audio 0x3C, 0x3C & 0x0F =
    // 0x0C, so the word stored is 0x0C0F.
    store(own.links, data | (fpga.aes50AudioUp & data) << 8);
    store(own.clockCode, clockCode(fpga.snakeClockSelect, fpga.snakeControl));
}

// Masking keeps the port in 0-7, the range that exchange() reads back for the partner.
void SnakeCable::publishSyncPort(unsigned port) { store(_layout->ends[_end].syncPort, port & 7u); }

// The link and fibre words are shared by both ends. Each unit sees a change at its next
// exchange().
void SnakeCable::setLink(Layout::Link link) { store(_layout->link, link); }

void SnakeCable::setFibreMode(uint32_t mode) { store(_layout->fibreMode, mode); }

// Each word is loaded atomically, but one at a time. The other process may change a word between
// two of the loads.
SnakeCable::Layout SnakeCable::snapshot() const
{
    Layout copy{};
    copy.magic = load(_layout->magic);
    copy.link = load(_layout->link);
    copy.fibreMode = load(_layout->fibreMode);
    for (unsigned end = 0; end < 2; ++end) {
        copy.ends[end].links = load(_layout->ends[end].links);
        copy.ends[end].clockCode = load(_layout->ends[end].clockCode);
        copy.ends[end].syncPort = load(_layout->ends[end].syncPort);
    }
    return copy;
}

uint32_t SnakeCable::clockCode(uint32_t clockSelect, uint32_t snakeControl)
{
    namespace reg = SnakePortSetRegisters;
    // The force bit overrides the selector. A torus-slave selector with the force bit set still
    // gives code 1.
    if (snakeControl & reg::controlForceInternalClock)
        return 1;
    switch (clockSelect) {
    case reg::clockMaster:
        return 1;
    case reg::clockTorusSlave:
        return 2;
    case reg::clockStrandSlave:
        return 4;
    default:
        return 0;  // a mode this unit does not have: nothing the far end can name
    }
}

// GCC atomic builtins on the mapped word. An acquire load that sees a release store also sees the
// storing process's earlier stores.
uint32_t SnakeCable::load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }

void SnakeCable::store(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
