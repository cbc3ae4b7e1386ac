/*
 * Simulates a partitioned flash chip in files under root/sim/flash. An image file holds the whole
 * chip. A partitions file gives its size, erase size, master label and numbered partitions. A
 * power file can turn the flash off or cut power after a counted number of writes and erases. Each
 * access takes an exclusive flock on the directory's lock file, rereads the layout and looks up
 * the partition by number, partition 0 being the whole chip. Writes only clear bits and erases set
 * bytes to 0xFF. Every layout change also rewrites root/proc/mtd in the format of /proc/mtd.
 * create must run first; calls that read the layout throw until it has.
 */
#include "sim/SimulatedFlash.h"

#include "framework/DescriptorIo.h"
#include "framework/FileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

void makeDirectories(const std::string& path)
{
    // Each prefix is created in turn, skipping the leading slash, and mkdir errors, including an
    // existing directory, are ignored: "/a/b" makes "/a" and then "/a/b".
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos)
            break;
    }
}

// Replaces the file through a temporary one: a reader sees the old or the new text, whole.
void replaceFile(const std::string& path, const std::string& text)
{
    // The temporary sits beside the target, so the rename below replaces it in one step.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        // A failed write shows up in the stream state, checked here before the rename.
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path + ": " + std::strerror(errno));
}

}  // namespace

// An exclusive lock on the flash for one access, across processes.
class SimulatedFlash::Lock {
public:
    explicit Lock(const std::string& directory)
        : _descriptor(::open((directory + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (_descriptor < 0)
            throw std::runtime_error("the simulated flash in " + directory + " cannot be locked: " +
                                     std::strerror(errno));
        // The wait is retried when a signal interrupts it; the lock is released when the
        // destructor closes the descriptor.
        while (::flock(_descriptor, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Lock() { ::close(_descriptor); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    int _descriptor;
};

SimulatedFlash::SimulatedFlash(const std::string& root) : _root(root), _directory(root + "/sim/flash") {}

bool SimulatedFlash::exists() const
{
    // Both the image and the partitions file must be present.
    return ::access(imagePath().c_str(), F_OK) == 0 && ::access((_directory + "/partitions").c_str(), F_OK) == 0;
}

// Returns an empty string when the range is allowed, otherwise a phrase to follow a partition
// label. The fit test uses size > total - offset so the sum cannot overflow. Partition 0 and the
// one numbered `ignoring` are skipped in the overlap test. With erase size 0x10000, an offset of
// 0x8000 is refused as unaligned.
std::string SimulatedFlash::refusal(const Layout& layout, uint32_t offset, uint32_t size, int ignoring)
{
    if (size == 0)
        return "has no size";
    if (offset % layout.eraseSize || size % layout.eraseSize)
        return "is not aligned to the erase size " + hex(layout.eraseSize);
    if (offset >= layout.size || size > layout.size - offset)
        return "does not fit the flash of " + hex(layout.size) + " bytes";
    for (const Partition& other : layout.partitions) {
        if (other.number == 0 || other.number == ignoring)
            continue;
        // Ranges are half-open, so [0, 0x10000) and [0x10000, 0x20000) only touch and are allowed.
        if (offset < other.offset + other.size && other.offset < offset + size)
            return "overlaps \"" + other.label + "\"";
    }
    return "";
}

void SimulatedFlash::create(uint32_t size, uint32_t eraseSize, const std::vector<Partition>& partitions)
{
    // The erase size must divide the chip size, and both must be non-zero, before anything is
    // written.
    if (eraseSize == 0 || size == 0 || size % eraseSize)
        throw std::runtime_error("a flash of " + hex(size) + " bytes cannot have erase blocks of " + hex(eraseSize));
    Layout layout{size, eraseSize, _masterLabel, {Partition{0, 0, size, _masterLabel}}};
    // Partitions are numbered from 1 in the order given, and each one is checked only against
    // those accepted before it.
    int number = 1;
    for (const Partition& partition : partitions) {
        std::string why = refusal(layout, partition.offset, partition.size, -1);
        if (!why.empty())
            throw std::runtime_error("partition \"" + partition.label + "\" " + why);
        layout.partitions.push_back(Partition{number++, partition.offset, partition.size, partition.label});
    }
    makeDirectories(_directory);
    makeDirectories(_root + "/proc");
    // The lock is taken after the directories exist, because the lock file lives inside the flash
    // directory.
    Lock lock(_directory);
    {
        // The image is built under a temporary name and renamed, so no reader sees a partly erased
        // image.
        FileDescriptor image(::open((imagePath() + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (image.get() < 0)
            throw std::runtime_error("cannot create " + imagePath() + ": " + std::strerror(errno));
        // The 0xFF buffer is at most 1 MiB, so a 4 MiB chip is written in four chunks.
        std::vector<unsigned char> erased(std::min<uint32_t>(size, 1u << 20), 0xFF);
        for (uint32_t done = 0; done < size; done += static_cast<uint32_t>(erased.size()))
            if (!pwriteAll(image.get(), erased.data(), std::min<size_t>(erased.size(), size - done), done))
                throw std::runtime_error("cannot write " + imagePath() + ": " + std::strerror(errno));
    }
    if (std::rename((imagePath() + ".new").c_str(), imagePath().c_str()) != 0)
        throw std::runtime_error("cannot create " + imagePath() + ": " + std::strerror(errno));
    // The layout and its /proc/mtd table come next, then the power file is reset to Power{}.
    writeLayout(layout);
    writePower(Power{});
}

SimulatedFlash::Layout SimulatedFlash::layout() const
{
    Lock lock(_directory);
    return readLayout();
}

SimulatedFlash::Layout SimulatedFlash::readLayout() const
{
    std::ifstream in(_directory + "/partitions");
    std::string word;
    Layout layout;
    // The header reads "flash <size> <erase size> <label>" in hex; an erase size of 0 is refused
    // because callers divide by it.
    if (!(in >> word >> std::hex >> layout.size >> layout.eraseSize) || word != "flash" || layout.eraseSize == 0)
        throw std::runtime_error("no simulated flash in " + _root + " (unitsim flash create makes one)");
    // The label is the rest of the line, spaces included.
    std::getline(in >> std::ws, layout.masterLabel);
    layout.partitions.push_back(Partition{0, 0, layout.size, layout.masterLabel});
    // Each entry is a decimal number, hex offset, hex size and a label to the end of the line;
    // parsing stops at the first line that does not fit.
    for (Partition partition; in >> std::dec >> partition.number >> std::hex >> partition.offset >> partition.size;) {
        std::getline(in >> std::ws, partition.label);
        layout.partitions.push_back(partition);
    }
    // Sorting by number puts the whole-chip partition 0 first, whatever order the file had.
    std::sort(layout.partitions.begin(), layout.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.number < b.number; });
    return layout;
}

void SimulatedFlash::writeLayout(const Layout& layout) const
{
    std::ostringstream text;
    text << "flash " << hex(layout.size) << " " << hex(layout.eraseSize) << " " << layout.masterLabel << "\n";
    // Partition 0 is not stored, since the header describes it.
    for (const Partition& partition : layout.partitions)
        if (partition.number != 0)
            text << partition.number << " " << hex(partition.offset) << " " << hex(partition.size) << " "
                 << partition.label << "\n";
    replaceFile(_directory + "/partitions", text.str());
    writeTable(layout);
}

void SimulatedFlash::writeTable(const Layout& layout) const
{
    std::string text = "dev:    size   erasesize  name\n";
    for (const Partition& partition : layout.partitions) {
        char line[256];
        // Sizes appear as eight hex digits, e.g. `mtd1: 00040000 00010000 "boot"`.
        std::snprintf(line, sizeof line, "mtd%d: %8.8x %8.8x \"%s\"\n", partition.number, partition.size,
                      layout.eraseSize, partition.label.c_str());
        text += line;
    }
    replaceFile(_root + "/proc/mtd", text);
}

// The pointer points into the given layout, so it is valid only while that layout lives unchanged.
const SimulatedFlash::Partition* SimulatedFlash::find(const Layout& layout, int number)
{
    for (const Partition& partition : layout.partitions)
        if (partition.number == number)
            return &partition;
    return nullptr;
}

long long SimulatedFlash::deviceSize(int number) const
{
    Lock lock(_directory);
    const Layout layout = readLayout();
    const Partition* partition = find(layout, number);
    // An unknown number fails with ENODEV, as opening a device that does not exist would.
    if (!partition) {
        errno = ENODEV;
        return -1;
    }
    return partition->size;
}

ssize_t SimulatedFlash::read(int number, uint64_t offset, void* buffer, size_t length) const
{
    Lock lock(_directory);
    const Layout layout = readLayout();
    const Partition* partition = find(layout, number);
    if (!partition) {
        errno = ENODEV;
        return -1;
    }
    // Reads fail only when power is off; a pending cut neither affects them nor spends an
    // operation.
    if (readPower().mode == Power::Off) {
        errno = EIO;
        return -1;
    }
    // At or past the end, a read returns 0 like end of file; otherwise it is clipped: size 0x1000,
    // offset 0xF00 and length 0x200 give 0x100 bytes.
    if (offset >= partition->size)
        return 0;
    length = std::min<uint64_t>(length, partition->size - offset);
    FileDescriptor image(::open(imagePath().c_str(), O_RDONLY | O_CLOEXEC));
    if (image.get() < 0 || !preadAll(image.get(), buffer, length, static_cast<off_t>(partition->offset + offset))) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(length);
}

ssize_t SimulatedFlash::write(int number, uint64_t offset, const void* buffer, size_t length)
{
    Lock lock(_directory);
    const Layout layout = readLayout();
    const Partition* partition = find(layout, number);
    if (!partition) {
        errno = ENODEV;
        return -1;
    }
    // A zero-length write succeeds without spending a power operation.
    if (length == 0)
        return 0;
    if (offset >= partition->size) {
        errno = ENOSPC;
        return -1;
    }
    length = std::min<uint64_t>(length, partition->size - offset);
    bool torn = false, halt = false;
    // False without torn means the power is off, with errno already EIO; a torn operation still
    // goes ahead partway.
    if (!spendOperation(torn, halt) && !torn)
        return -1;
    // A torn write reaches half the length, rounded down: 10 bytes write 5.
    size_t reach = torn ? length / 2 : length;
    FileDescriptor image(::open(imagePath().c_str(), O_RDWR | O_CLOEXEC));
    std::vector<unsigned char> cells(reach);
    off_t at = static_cast<off_t>(partition->offset + offset);
    if (image.get() < 0 || !preadAll(image.get(), cells.data(), reach, at)) {
        errno = EIO;
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // ANDing means programming can only clear bits: writing 0xFF over 0x0F leaves 0x0F.
    for (size_t i = 0; i < reach; ++i)
        cells[i] &= bytes[i];
    if (!pwriteAll(image.get(), cells.data(), reach, at)) {
        errno = EIO;
        return -1;
    }
    // The partial data is on disk before the power goes off, and the caller then sees -1.
    if (torn) {
        loseFinalPower(halt);
        return -1;
    }
    return static_cast<ssize_t>(length);
}

int SimulatedFlash::erase(int number, uint64_t start, uint64_t length)
{
    Lock lock(_directory);
    const Layout layout = readLayout();
    const Partition* partition = find(layout, number);
    if (!partition) {
        errno = ENODEV;
        return -1;
    }
    // Range and alignment are checked before any power accounting; a zero length passes and
    // returns 0 without spending an operation.
    if (start >= partition->size || length > partition->size - start || start % layout.eraseSize ||
        length % layout.eraseSize) {
        errno = EINVAL;
        return -1;
    }
    if (length == 0)
        return 0;
    bool torn = false, halt = false;
    if (!spendOperation(torn, halt) && !torn)
        return -1;
    // A torn erase stops inside an erase block: part of it erased, the rest as it was.
    uint64_t reach = torn ? length / 2 + layout.eraseSize / 4 : length;
    FileDescriptor image(::open(imagePath().c_str(), O_RDWR | O_CLOEXEC));
    // As in create, the 0xFF buffer is capped at 1 MiB and written in chunks.
    std::vector<unsigned char> erased(std::min<uint64_t>(reach, 1u << 20), 0xFF);
    for (uint64_t done = 0; done < reach; done += erased.size()) {
        size_t chunk = std::min<uint64_t>(erased.size(), reach - done);
        if (image.get() < 0 ||
            !pwriteAll(image.get(), erased.data(), chunk, static_cast<off_t>(partition->offset + start + done))) {
            errno = EIO;
            return -1;
        }
    }
    if (torn) {
        loseFinalPower(halt);
        return -1;
    }
    return 0;
}

int SimulatedFlash::addPartition(const std::string& label, uint32_t offset, uint32_t size)
{
    Lock lock(_directory);
    Layout layout = readLayout();
    // Labels with a quote or newline are refused, as they would break the quoted table and the
    // line-based partitions file.
    if (label.empty() || label.find_first_of("\"\n") != std::string::npos || !refusal(layout, offset, size, -1).empty()) {
        errno = EINVAL;
        return -1;
    }
    // The lowest free number is taken, so a deleted partition's number is reused.
    int number = 1;
    while (find(layout, number))
        ++number;
    layout.partitions.push_back(Partition{number, offset, size, label});
    // Sorted by number, so the partitions file stays in number order.
    std::sort(layout.partitions.begin(), layout.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.number < b.number; });
    writeLayout(layout);
    return number;
}

int SimulatedFlash::deletePartition(int number)
{
    Lock lock(_directory);
    Layout layout = readLayout();
    auto found = std::find_if(layout.partitions.begin(), layout.partitions.end(),
                              [number](const Partition& partition) { return partition.number == number; });
    // Partition 0, the whole chip, cannot be deleted.
    if (number <= 0 || found == layout.partitions.end()) {
        errno = EINVAL;
        return -1;
    }
    layout.partitions.erase(found);
    writeLayout(layout);
    return 0;
}

// A missing power file, or text that is not "off" or a valid cut, yields Power{}, the value
// powerOn writes.
SimulatedFlash::Power SimulatedFlash::readPower() const
{
    std::ifstream in(_directory + "/power");
    std::string mode, at, halt;
    Power power;
    if (!(in >> mode))
        return power;
    if (mode == "off") {
        power.mode = Power::Off;
    } else if (mode == "cut" && in >> at >> power.remaining && at == "at" && power.remaining > 0) {
        power.mode = Power::Cut;
        power.halt = static_cast<bool>(in >> halt) && halt == "halt";
    }
    return power;
}

void SimulatedFlash::writePower(const Power& power) const
{
    switch (power.mode) {
    case Power::On:
        replaceFile(_directory + "/power", "on\n");
        break;
    case Power::Off:
        replaceFile(_directory + "/power", "off\n");
        break;
    case Power::Cut:
        replaceFile(_directory + "/power",
                    "cut at " + std::to_string(power.remaining) + (power.halt ? " halt" : "") + "\n");
        break;
    }
}

// Each write or erase spends one operation of a cut, and the operation that finds 1 left is the
// torn one. With "cut at 3", the first two operations leave 2 and then 1 and go through whole, and
// the third is torn. The final count is not written back here, because loseFinalPower replaces it
// with off.
bool SimulatedFlash::spendOperation(bool& torn, bool& halt)
{
    Power power = readPower();
    if (power.mode == Power::Off) {
        errno = EIO;
        return false;
    }
    if (power.mode == Power::Cut) {
        if (power.remaining <= 1) {
            torn = true;
            halt = power.halt;
            return false;
        }
        --power.remaining;
        writePower(power);
    }
    return true;
}

void SimulatedFlash::loseFinalPower(bool halt)
{
    // Power goes off on disk before any kill, so the next process finds the flash dead.
    writePower(Power{Power::Off, 0, false});
    // SIGKILL cannot be caught, so with halt the process dies at once with the torn data in place.
    if (halt)
        std::raise(SIGKILL);
    // Reached only without halt; it gives the caller's -1 an EIO.
    errno = EIO;
}

std::string SimulatedFlash::powerState() const
{
    Lock lock(_directory);
    Power power = readPower();
    switch (power.mode) {
    case Power::Off:
        return "off";
    case Power::Cut:
        return "cut at " + std::to_string(power.remaining) + (power.halt ? " halt" : "");
    case Power::On:
        break;
    }
    return "on";
}

void SimulatedFlash::setPowerCut(unsigned operations, bool halt)
{
    Lock lock(_directory);
    // Reading the layout first makes this throw when no flash has been created.
    readLayout();
    // A count of 0 writes Power{} rather than a cut.
    writePower(operations == 0 ? Power{} : Power{Power::Cut, operations, halt});
}

void SimulatedFlash::powerOn()
{
    Lock lock(_directory);
    readLayout();
    // As in setPowerCut, the layout is read only so that this throws when no flash exists.
    writePower(Power{});
}
