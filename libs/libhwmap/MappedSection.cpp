/*
 * Finds a section's hardware window in an XML description and maps it, logging each step through
 * the SystemLogInterface held from construction. connectToHardware runs the XPath query and
 * requires exactly one node. It reads that node's address and length attributes as libxml-owned
 * text and parses both as hexadecimal. Only when both parse does it call the inherited map, whose
 * exceptions pass straight through to the caller.
 */
#include "libhwmap/MappedSection.h"

#include "framework/SystemLogInterface.h"
#include "framework/Xml.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <libxml/tree.h>
#include <memory>

namespace {

// Deleter for the owning pointer, so attribute text allocated by libxml is released with xmlFree
// on every return path.
struct XmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

XmlText attribute(xmlNodePtr node, const char* name)
{
    // xmlGetProp yields null for an absent attribute, which parseAddress then treats as missing.
    return XmlText(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
}

// Hexadecimal, with or without 0x; anything unreadable or beyond 32 bits counts as missing.
bool parseAddress(const XmlText& text, unsigned& value)
{
    if (!text)
        return false;
    // Hexadecimal, with or without 0x. Read as 64 bits whatever the size of a pointer: on the
    // unit a pointer-sized read would turn 0x100000000 into 0xffffffff without a word.
    const char* start = reinterpret_cast<const char*>(text.get());
    char* end = nullptr;
    // Cleared first so that an ERANGE seen afterwards can only have come from this strtoull call.
    errno = 0;
    // Base 16 accepts an optional 0x prefix, so "60000010" and "0x60000010" both give 0x60000010;
    // for "zz" nothing is read and end stays at start.
    unsigned long long number = std::strtoull(start, &end, 16);
    // "0x100000000" reads as 4294967296, above UINT32_MAX, so it counts as missing rather than
    // being cut to 32 bits.
    if (end == start || errno == ERANGE || number > UINT32_MAX)
        return false;
    // The output is written only on success, so a failed parse leaves the caller's zero in place.
    value = static_cast<unsigned>(number);
    return true;
}

}  // namespace

MappedSection::MappedSection(const std::string& name, SystemLogInterface& log, bool testMode)
    : HardwareMapping(name, testMode), _log(log)
{
    // The triple colon belongs to the message; the construction test matches this text exactly.
    _log.debug(3, "MappedSection(%s):::MappedSection testMode=%s\n", name.c_str(), testMode ? "yes" : "no");
}

MappedSection::~MappedSection() = default;

void MappedSection::connectToHardware(Xml& description, std::string query)
{
    XmlNodeSet nodes = description.find(query);
    const std::string name = getName();
    const char* found = "MappedSection(%s)::connectToHardware: %d nodes found. Query:%s\n";
    // One format serves both the debug trace and the critical report, so the two lines agree word
    // for word.
    _log.debug(3, found, name.c_str(), nodes.size(), query.c_str());
    // Zero nodes, several nodes or a query that finds nothing all return here without touching the
    // mapping.
    if (nodes.size() != 1) {
        _log.critical(found, name.c_str(), nodes.size(), query.c_str());
        return;
    }

    XmlText addressText = attribute(nodes[0], "address");
    XmlText lengthText = attribute(nodes[0], "length");
    unsigned address = 0;
    unsigned length = 0;
    // Both attributes are parsed before either is reported, so an element lacking both logs two
    // error lines.
    bool haveAddress = parseAddress(addressText, address);
    bool haveLength = parseAddress(lengthText, length);
    if (!haveAddress)
        _log.error("MappedSection(%s)::connectToHardware: Failed to get hardware address.\n", name.c_str());
    if (!haveLength)
        _log.error("MappedSection(%s)::connectToHardware: Failed to get hardware length.\n", name.c_str());
    if (!haveAddress || !haveLength)
        return;

    // map throws on an empty or wrapping window and on open or map failures; nothing catches it
    // here, so the information line is then skipped.
    void* mapped = map(address, length);
    // The address is widened through uintptr_t so that it prints with %p; getSize is the
    // page-rounded size, e.g. 0x1000 for 8 bytes at 0x60000010 on 4096-byte pages.
    _log.information("MappedSection(%s)::connectToHardware: Mapped %p to %p size:0x%x\n", name.c_str(),
                     reinterpret_cast<void*>(std::uintptr_t(address)), mapped, getSize());
}
