/*
 * Builds the default flash image. It makes a partition per region, sorted by offset, then writes
 * region contents through SimulatedFlash at partition 0 using each region's flash offset. The
 * RedBoot config region gets a configuration record with a fixed set of options and a CRC. The FIS
 * directory region gets one erase block holding a descriptor per region in creation order. Regions
 * with a data length get generated program bytes, and the applications and settings regions are
 * left as the fresh flash has them. Any short write throws.
 */
#include "sim/DefaultFlash.h"

#include "libflashparts/Crc32.h"
#include "libflashparts/FisImageDescriptor.h"
#include "libflashparts/RedbootOption.h"
#include "sim/SimulatedFlash.h"

#include <arpa/inet.h>

#include <algorithm>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// One FIS region: where it sits in flash and its size, plus the descriptor's load address, entry
// point and count of meaningful bytes.
struct Region {
    const char* label;
    uint32_t offset;
    uint32_t size;
    uint32_t memoryBase;
    uint32_t entryPoint;
    uint32_t dataLength;
};

// In the order the boot loader created them, which is not name order.
const Region regions[] = {
    {"RedBoot", 0x000000, 0x040000, 0x00000000, 0x00000000, 0x20000},
    {"RedBoot config", 0x7E0000, 0x010000, 0x00000000, 0x00000000, 0x1000},
    {"FIS directory", 0x7F0000, 0x010000, 0x00000000, 0x00000000, 0x1000},
    {"kernel", 0x040000, 0x1C0000, 0x00100000, 0x00100000, 0x9A000},
    {"applications", 0x200000, 0x580000, 0x00000000, 0x00000000, 0},
    {"settings", 0x780000, 0x040000, 0x00000000, 0x00000000, 0},
};

// Recognisable bytes for a region that holds a program.
std::vector<unsigned char> programBytes(const std::string& name, uint32_t length)
{
    std::vector<unsigned char> bytes(length);
    // The seed depends only on the name's length, so names of equal length get the same filler
    // after their banners.
    uint32_t state = 0x12345678u ^ static_cast<uint32_t>(name.size());
    for (uint32_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(state >> 16);
    }
    std::string banner = "simulated " + name + " image";
    // The banner overwrites the start, cut short if the region's data is shorter than it.
    std::memcpy(bytes.data(), banner.data(), std::min<size_t>(banner.size(), length));
    return bytes;
}

void addOption(std::vector<unsigned char>& data, RedbootOption::RedbootOptionTypes type, const std::string& key,
               bool enableSense, const std::string& enableKey, const void* value, size_t valueLength)
{
    // The value field always has the type's configured length, zero-padded or truncated from the
    // value given.
    std::vector<unsigned char> field(RedbootOption::configLength(type), 0);
    std::memcpy(field.data(), value, std::min(valueLength, field.size()));
    // Each option is its type, the key length counting its terminator, the enable sense, the
    // enable key length (0 for none), the key and its zero, the enable key and its zero if any,
    // then the value field.
    data.push_back(static_cast<unsigned char>(type));
    data.push_back(static_cast<unsigned char>(key.size() + 1));
    data.push_back(enableSense ? 1 : 0);
    data.push_back(static_cast<unsigned char>(enableKey.empty() ? 0 : enableKey.size() + 1));
    data.insert(data.end(), key.begin(), key.end());
    data.push_back(0);
    if (!enableKey.empty()) {
        data.insert(data.end(), enableKey.begin(), enableKey.end());
        data.push_back(0);
    }
    data.insert(data.end(), field.begin(), field.end());
}

void addText(std::vector<unsigned char>& data, RedbootOption::RedbootOptionTypes type, const std::string& key,
             bool enableSense, const std::string& enableKey, const std::string& text)
{
    addOption(data, type, key, enableSense, enableKey, text.c_str(), text.size() + 1);
}

void addWord(std::vector<unsigned char>& data, RedbootOption::RedbootOptionTypes type, const std::string& key,
             bool enableSense, const std::string& enableKey, uint32_t word)
{
    addOption(data, type, key, enableSense, enableKey, &word, sizeof word);
}

void addAddress(std::vector<unsigned char>& data, const std::string& key, const std::string& enableKey,
                const char* dotted)
{
    in_addr address{};
    // The address is kept in network byte order, as inet_pton writes it.
    inet_pton(AF_INET, dotted, &address);
    addOption(data, RedbootOption::Ipv4Address, key, false, enableKey, &address.s_addr, 4);
}

// RedBoot's configuration record, options in the order RedBoot keeps them (not sorted).
std::vector<unsigned char> redbootRecord(uint32_t size)
{
    std::vector<unsigned char> data;
    addWord(data, RedbootOption::Boolean, "boot_script", false, "", 1);
    addText(data, RedbootOption::Script, "boot_script_data", true, "boot_script",
            "fis load -b 0x00100000 kernel\nexec -c \"console=ttyS0,115200\"\n");
    addWord(data, RedbootOption::Integer, "boot_script_timeout", true, "boot_script", 3);
    addWord(data, RedbootOption::Boolean, "bootp", false, "", 0);
    addAddress(data, "bootp_my_ip", "bootp", "192.168.1.100");
    addAddress(data, "bootp_my_ip_mask", "bootp", "255.255.255.0");
    addWord(data, RedbootOption::Integer, "console_baud_rate", false, "", 115200);
    addText(data, RedbootOption::String, "dns_domain", false, "", "zentar.local");
    const unsigned char station[8] = {0x00, 0x50, 0xC2, 0x5A, 0x11, 0x42, 0, 0};
    addOption(data, RedbootOption::EthernetAddress, "npe_eth0_esa", false, "", station, sizeof station);
    addText(data, RedbootOption::NetworkPort, "net_device", false, "", "npe_eth0");

    // Record layout: the size word, a marker word, the options from byte 8, a second marker eight
    // bytes from the end, and in the final word the CRC of all but the last four bytes, all words
    // in host byte order.
    std::vector<unsigned char> record(size, 0);
    uint32_t words[] = {size, 0x0BADFACE, 0xDEADDEAD};
    std::memcpy(&record[0], &words[0], 4);
    std::memcpy(&record[4], &words[1], 4);
    std::memcpy(&record[8], data.data(), data.size());
    std::memcpy(&record[size - 8], &words[2], 4);
    uint32_t checksum = Crc32().crc32(record.data(), static_cast<int>(size - 4));
    std::memcpy(&record[size - 4], &checksum, 4);
    return record;
}

std::vector<unsigned char> fisDirectory()
{
    // Unused space stays 0xFF like erased flash; descriptors fill slots in regions order,
    // FisImageDescriptor::_size apart.
    std::vector<unsigned char> block(DefaultFlash::_eraseSize, 0xFF);
    unsigned slot = 0;
    for (const Region& region : regions) {
        FisImageDescriptor descriptor;
        std::memset(&descriptor, 0, sizeof descriptor);
        descriptor.setName(region.label);
        descriptor.flashBase = region.offset;
        descriptor.memoryBase = region.memoryBase;
        descriptor.size = region.size;
        descriptor.entryPoint = region.entryPoint;
        descriptor.dataLength = region.dataLength;
        std::memcpy(&block[slot++ * FisImageDescriptor::_size], &descriptor, sizeof descriptor);
    }
    return block;
}

void put(SimulatedFlash& flash, uint32_t offset, const std::vector<unsigned char>& bytes)
{
    // A write that fails or stores fewer bytes than asked throws.
    if (flash.write(0, offset, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("the default flash could not be written");
}

}  // namespace

void DefaultFlash::create(const std::string& root)
{
    std::vector<SimulatedFlash::Partition> partitions;
    // The kernel lists the partitions in flash order.
    for (const Region& region : regions)
        partitions.push_back(SimulatedFlash::Partition{0, region.offset, region.size, region.label});
    // E.g. kernel at 0x040000 comes before applications, and both come before RedBoot config at
    // 0x7E0000, unlike the regions order.
    std::sort(partitions.begin(), partitions.end(),
              [](const SimulatedFlash::Partition& a, const SimulatedFlash::Partition& b) { return a.offset < b.offset; });
    SimulatedFlash flash(root);
    // Creating comes first, so the contents are written onto the newly made flash.
    flash.create(_size, _eraseSize, partitions);
    for (const Region& region : regions) {
        std::string label = region.label;
        if (label == "RedBoot config")
            put(flash, region.offset, redbootRecord(region.size));
        else if (label == "FIS directory")
            put(flash, region.offset, fisDirectory());
        else if (region.dataLength > 0)
            put(flash, region.offset, programBytes(label, region.dataLength));
    }
}
