/*
 * Builds flash byte images by hand and wraps a simulated flash in a temporary directory of its
 * own. The images are 256-byte descriptors, directory blocks, option records and checksummed
 * records, each written as little-endian words at fixed offsets. The constructor makes the
 * directory and points ZENTAR_ROOT at it, and the destructor clears the variable and removes the
 * tree. Tests call create() first. put() and read() then find a partition by label in a layout
 * fetched anew on each call, while image(), table() and the XML writers read or write files under
 * the same root.
 */
#include "libflashparts/tests/FlashFixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace FlashBytes {

uint32_t word(const Bytes& bytes, size_t offset)
{
    // Little-endian: bytes {0x78, 0x56, 0x34, 0x12} at offset give 0x12345678. at() throws
    // std::out_of_range when offset + 3 is past the end.
    return uint32_t(bytes.at(offset)) | uint32_t(bytes.at(offset + 1)) << 8 | uint32_t(bytes.at(offset + 2)) << 16 |
           uint32_t(bytes.at(offset + 3)) << 24;
}

void putWord(Bytes& bytes, size_t offset, uint32_t value)
{
    // Lowest byte first; the cast keeps the low 8 bits of each shifted value, so 0x12345678 stores
    // 0x78, 0x56, 0x34, 0x12.
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t crc(const unsigned char* bytes, size_t length)
{
    // No initial or final inversion, so the result can differ from common CRC-32 tools on the same
    // bytes.
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        // Each byte is folded into the low 8 bits, then eight shift steps follow; a step whose
        // dropped bit is 1 also XORs in the polynomial.
        value ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    return value;
}

Bytes descriptor(const std::string& name, uint32_t flashBase, uint32_t size, uint32_t dataLength,
                 uint32_t memoryBase, uint32_t entryPoint)
{
    // Zero-filled, so a name shorter than 16 bytes is followed by at least one zero byte.
    Bytes bytes(256, 0);
    std::memcpy(bytes.data(), name.data(), std::min<size_t>(name.size(), 16));
    // Storage order differs from parameter order: flash base 16, memory base 20, size 24, entry
    // point 28, data length 32.
    putWord(bytes, 16, flashBase);
    putWord(bytes, 20, memoryBase);
    putWord(bytes, 24, size);
    putWord(bytes, 28, entryPoint);
    putWord(bytes, 32, dataLength);
    // Each byte here equals its own offset (36 to 247), so a byte read from the wrong position
    // shows.
    for (size_t i = 36; i < 248; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    putWord(bytes, 248, 0x11111111);
    putWord(bytes, 252, 0x22222222);
    return bytes;
}

Bytes directory(size_t blockSize, const std::vector<std::pair<size_t, Bytes>>& slots)
{
    // Unused slots stay 0xFF. Slot n starts at n * 256, so slot 3 starts at 768. Each slot's bytes
    // must hold at least 256, and at() throws when a slot starts past the block.
    Bytes block(blockSize, 0xFF);
    for (const auto& slot : slots)
        std::memcpy(&block.at(slot.first * 256), slot.second.data(), 256);
    return block;
}

Bytes option(unsigned char type, const std::string& key, const Bytes& value, size_t valueLength, bool sense,
             const std::string& enableKey)
{
    // The lengths are stored in single bytes, so a key or enable key of 255 characters plus its
    // NUL wraps to 0.
    Bytes bytes{type, static_cast<unsigned char>(key.size() + 1), static_cast<unsigned char>(sense ? 1 : 0),
                static_cast<unsigned char>(enableKey.empty() ? 0 : enableKey.size() + 1)};
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.push_back(0);
    if (!enableKey.empty()) {
        bytes.insert(bytes.end(), enableKey.begin(), enableKey.end());
        bytes.push_back(0);
    }
    // The value field is exactly valueLength bytes, truncated or zero-padded. textValue("script")
    // with 512 gives 6 text bytes and 506 zeros, and the whole record is 4 + 2 + 512 = 518 bytes
    // for key "a".
    Bytes field(valueLength, 0);
    std::copy_n(value.begin(), std::min(value.size(), valueLength), field.begin());
    bytes.insert(bytes.end(), field.begin(), field.end());
    return bytes;
}

Bytes wordValue(uint32_t value)
{
    Bytes bytes(4);
    putWord(bytes, 0, value);
    return bytes;
}

// No NUL is appended; option() zero-pads the field instead.
Bytes textValue(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes record(size_t size, const Bytes& data, uint32_t length, uint32_t key1, uint32_t key2)
{
    // Layout: length word at 0, key1 at 4, data from 8, key2 at size - 8, CRC at size - 4. At most
    // size - 16 data bytes are copied (1008 for 0x400), and the rest stay zero.
    Bytes bytes(size, 0);
    putWord(bytes, 0, length);
    putWord(bytes, 4, key1);
    std::memcpy(&bytes.at(8), data.data(), std::min(data.size(), size - 16));
    putWord(bytes, size - 8, key2);
    // Written last because the CRC covers every earlier byte, key2 included.
    putWord(bytes, size - 4, crc(bytes.data(), size - 4));
    return bytes;
}

bool recordIsValid(const Bytes& record)
{
    size_t size = record.size();
    // The size test comes first so word() at size - 8 is never reached on a shorter vector. The
    // length word at 0 is not checked.
    return size >= 16 && word(record, 4) == 0x0BADFACE && word(record, size - 8) == 0xDEADDEAD &&
           word(record, size - 4) == crc(record.data(), size - 4);
}

}  // namespace FlashBytes

namespace {

std::string makeRoot()
{
    // mkdtemp rewrites the XXXXXX in place, so this must be a writable array rather than a string
    // literal.
    char name[] = "/tmp/flashrootXXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("no temporary unit root");
    return name;
}

}  // namespace

// _root is declared before _flash, so it is already set when the flash is constructed with it.
FlashFixture::FlashFixture() : _root(makeRoot()), _flash(_root) { setenv("ZENTAR_ROOT", _root.c_str(), 1); }

FlashFixture::~FlashFixture()
{
    unsetenv("ZENTAR_ROOT");
    std::system(("rm -rf '" + _root + "'").c_str());
}

void FlashFixture::create(uint32_t size, uint32_t eraseSize, const std::vector<SimulatedFlash::Partition>& partitions)
{
    _flash.create(size, eraseSize, partitions);
}

const SimulatedFlash::Partition& FlashFixture::partition(const std::string& label)
{
    // The layout is fetched again on each call. The returned reference points into _layout and
    // lasts only until the next partition() call replaces it.
    _layout = _flash.layout();
    for (const SimulatedFlash::Partition& partition : _layout.partitions)
        if (partition.label == label)
            return partition;
    throw std::runtime_error("no partition " + label);
}

void FlashFixture::put(const std::string& label, const FlashBytes::Bytes& bytes, uint32_t offset)
{
    // The offset is relative to the partition. A short count or an error result throws.
    if (_flash.write(partition(label).number, offset, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        throw std::runtime_error("fixture write to " + label + " failed");
}

FlashBytes::Bytes FlashFixture::read(const std::string& label)
{
    const SimulatedFlash::Partition& found = partition(label);
    // Reads the whole partition, so the vector's size is the partition size.
    FlashBytes::Bytes bytes(found.size);
    if (_flash.read(found.number, 0, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        throw std::runtime_error("fixture read of " + label + " failed");
    return bytes;
}

FlashBytes::Bytes FlashFixture::image()
{
    // Reads the whole image file; if it cannot be opened, the vector comes back empty.
    std::ifstream in(_flash.imagePath(), std::ios::binary);
    return FlashBytes::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FlashFixture::table() const
{
    std::ifstream in(_root + "/proc/mtd");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FlashFixture::writeFile(const std::string& path, const std::string& text) const
{
    std::string full = _root + "/" + path;
    // The parent directories are made first because the ofstream does not create them; trunc
    // replaces any earlier file.
    std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << text;
    return full;
}

std::string FlashFixture::writeRedbootXml(const std::string& body) const
{
    // The schema admits any children of redbootConfiguration and skips checking their content, so
    // every test body validates.
    writeFile("xml/redbootConfiguration.xsd",
              "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
              "  <xs:element name=\"redbootConfiguration\"><xs:complexType><xs:sequence>\n"
              "    <xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
              "  </xs:sequence></xs:complexType></xs:element>\n"
              "</xs:schema>\n");
    writeFile("xml/redbootConfiguration.xml", "<redbootConfiguration>\n" + body + "</redbootConfiguration>\n");
    return _root + "/xml";
}
