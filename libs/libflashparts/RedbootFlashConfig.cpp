/*
 * Turns the configuration record into a map of options keyed by name, lets elements of an XML file
 * overwrite chosen options, and serializes the map back into the record. The constructor reads the
 * raw record once. parseFlashConfig checks the magic words and the checksum, then walks the option
 * records into the map. parseXmlAndReplaceRedbootOptions edits the map in place, and
 * writeRedbootOptionsToFlashConfig repacks it in key order into a cleared data area and refreshes
 * the checksum. writeFlashConfigToFlash commits the record. The map and the FlashConfig are the
 * state these steps share.
 */
#include "libflashparts/RedbootFlashConfig.h"

#include "framework/SystemLoggerSingleton.h"
#include "framework/Xml.h"
#include "mtd/MtdDevice.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// A missing attribute gives an empty string, so comparisons with "true" read it as false. The
// libxml2 buffer is freed once its text has been copied.
std::string property(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string content(xmlNodePtr node)
{
    // xmlNodeGetContent joins the text of all descendant nodes, and a null result gives an empty
    // string.
    xmlChar* value = xmlNodeGetContent(node);
    if (!value)
        return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string::size_type skipBlankLines(const std::string& text)
{
    std::string::size_type at = 0;
    // Only spaces and newlines are skipped; tabs and carriage returns stay part of the value.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
        ++at;
    return at;
}

// The text with its NUL, cut to the value's length (no NUL when it does not fit), zero-filled.
void copyTerminated(const std::string& text, std::vector<unsigned char>& value)
{
    std::fill(value.begin(), value.end(), 0);
    // "abc" copied into 32 bytes takes 4 bytes including the NUL. A 40-character text copied into
    // 32 bytes takes 32 bytes and has no NUL.
    std::memcpy(value.data(), text.c_str(), std::min(text.size() + 1, value.size()));
}

// Each line becomes one script line ending in a newline, with its leading spaces removed. "\n  fis
// load\n  go\n" gives "fis load\ngo\n". Empty lines in the middle are kept as bare newlines.
std::string scriptFrom(const std::string& text)
{
    std::string script;
    std::string::size_type at = skipBlankLines(text);
    while (at < text.size()) {
        std::string::size_type end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        script += text.substr(at, end - at) + "\n";
        at = end + 1;
        while (at < text.size() && text[at] == ' ')
            ++at;
    }
    return script;
}

std::string stringFrom(const std::string& text)
{
    std::string::size_type at = skipBlankLines(text);
    std::string::size_type end = text.find('\n', at);
    // Only the first line after leading blanks is used, so "\n  eth0\n  x" gives "eth0".
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string refusal(const std::string& key, const std::string& why)
{
    return "RedbootFlashConfig::parseXmlAndReplaceRedbootOptions key " + key + ": " + why;
}

// Leading whitespace is skipped, then digits are read up to the first non-digit. " 42kb" gives 42,
// and text with no digits gives 0.
uint32_t integerFrom(const std::string& key, const std::string& text)
{
    std::string::size_type at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    uint64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        // The check runs after every digit in a 64-bit accumulator, which holds at most (2^32 - 1)
        // * 10 + 9, so overflow is caught before anything wraps.
        if (value > UINT32_MAX)
            throw std::runtime_error(refusal(key, "\"" + text + "\" does not fit 32 bits"));
    }
    return static_cast<uint32_t>(value);
}

in_addr addressFrom(const std::string& key, const std::string& text)
{
    std::string::size_type first = text.find_first_not_of(" \t\r\n");
    std::string::size_type last = text.find_last_not_of(" \t\r\n");
    std::string trimmed = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    in_addr address{};
    // With AF_INET, inet_pton accepts only dotted-decimal four-part addresses. The result is in
    // network byte order and is stored that way.
    if (inet_pton(AF_INET, trimmed.c_str(), &address) != 1)
        throw std::runtime_error(refusal(key, "\"" + trimmed + "\" is not a dotted IPv4 address"));
    return address;
}

// The value an option gets from the element's text, as bytes of the option's value length.
std::vector<unsigned char> valueFrom(const RedbootOption& option, const std::string& key, const std::string& text)
{
    // The vector is sized by type, so it always matches the option's value buffer. A type outside
    // the enumeration matches no case and yields an empty vector.
    std::vector<unsigned char> value(option.configLength(), 0);
    switch (option.getType()) {
    case RedbootOption::Script:
        copyTerminated(scriptFrom(text), value);
        break;
    case RedbootOption::String:
        copyTerminated(stringFrom(text), value);
        break;
    case RedbootOption::Boolean:
        // Only the exact text "true", with no surrounding whitespace, gives 1. The other three
        // bytes stay zero.
        value[0] = text == "true" ? 1 : 0;
        break;
    case RedbootOption::Integer: {
        uint32_t number = integerFrom(key, text);
        // The integer is stored in host byte order.
        std::memcpy(value.data(), &number, sizeof number);
        break;
    }
    case RedbootOption::Ipv4Address: {
        in_addr address = addressFrom(key, text);
        std::memcpy(value.data(), &address.s_addr, sizeof address.s_addr);
        break;
    }
    case RedbootOption::EthernetAddress:
    case RedbootOption::NetworkPort:
        // Kept: a text form of these is not defined, and clearing would lose the unit's address.
        std::memcpy(value.data(), option.getValue(), value.size());
        break;
    }
    return value;
}

}  // namespace

RedbootFlashConfig::RedbootFlashConfig(Xml& xml, MtdDevice& mtdDevice)
    : _xml(xml), _mtdDevice(mtdDevice), _flashConfig(mtdDevice.getSize())
{
    // If the open fails, or the read is short, the keys keep their default of zero, so
    // parseFlashConfig later reports the record as malformed.
    if (!_mtdDevice.open())
        return;
    _flashConfig.parseFlashConfigFromFile(_mtdDevice);
    _mtdDevice.close();
}

bool RedbootFlashConfig::parseFlashConfig()
{
    SystemLogInterface& log = SystemLoggerSingleton::Instance();
    // checksumMatches recomputes the CRC over the packed record as it was read.
    if (_flashConfig._key1 != _expectedKey1 || _flashConfig._key2 != _expectedKey2 || !_flashConfig.checksumMatches()) {
        log.error("RedbootFlashConfig::parseFlashConfig Redboot config in flash Malformed.\n");
        return false;
    }
    const unsigned char* data = _flashConfig.getConfigData();
    const unsigned dataSize = _flashConfig.getConfigDataSize();
    unsigned offset = 0;
    std::map<std::string, RedbootOption> options;
    // The list ends at a zero type byte or at the end of the data area. A zero key length also
    // ends parsing with an error, as the test below shows.
    while (offset < dataSize && data[offset] != 0) {
        // The header and then the whole record must lie inside the data area.
        if (dataSize - offset < RedbootOption::_headerLength ||
            RedbootOption::recordLength(data + offset) > dataSize - offset || data[offset + 1] == 0) {
            log.error("RedbootFlashConfig::parseFlashConfig option at offset 0x%x runs past the data area of 0x%x "
                      "bytes\n",
                      offset, dataSize);
            return false;
        }
        // The constructor copies recordLength bytes without any bounds check, so it runs only
        // after the test above.
        RedbootOption option(data + offset);
        // emplace keeps the first option with a given name. Later duplicates never enter the map
        // and so are gone after the next write.
        options.emplace(option.getName(), option);
        // A Boolean option with key "boot" (length 5 with its NUL) and no enable key takes 4 + 5 +
        // 0 + 4 = 13 bytes.
        offset += option.redbootOptionLength();
    }
    // The map is built locally and swapped in only on success, so a failed parse leaves the
    // previous options in place.
    _redbootOptions.swap(options);
    log.debug(0, "RedbootFlashConfig::parseFlashConfig finished Parsing flash Config\n");
    return true;
}

// Does the same step as the parse loop but without its bounds check, so the bytes must hold a
// whole option record. It returns the bytes consumed.
unsigned RedbootFlashConfig::addRedbootOptionToVector(const unsigned char* record)
{
    RedbootOption option(record);
    _redbootOptions.emplace(option.getName(), option);
    return option.redbootOptionLength();
}

void RedbootFlashConfig::parseXmlAndReplaceRedbootOptions()
{
    SystemLogInterface& log = SystemLoggerSingleton::Instance();
    // Finds redbootOption elements at any depth in the document.
    XmlNodeSet nodes = _xml.find("//redbootOption");
    log.debug(0, "RedbootFlashConfig::parseXmlAndReplaceRedbootOptions Found %d redbootOption elements\n",
              nodes.size());

    // Everything is worked out first: a file with one bad element changes nothing.
    struct Change {
        RedbootOption* option;
        bool sense;
        std::string enableKey;
        std::vector<unsigned char> value;
    };
    std::vector<Change> changes;
    for (int i = 0; i < nodes.size(); ++i) {
        xmlNodePtr node = nodes[i];
        std::string key = property(node, "key");
        bool sense = property(node, "enableSense") == "true";
        std::string enableKey = property(node, "enableKey");
        bool force = property(node, "forceRewrite") == "true";
        log.debug(0, "RedbootFlashConfig::parseXmlAndReplaceRedbootOptions key : %s forceRewrite : %d\n", key.c_str(),
                  force ? 1 : 0);
        auto found = _redbootOptions.find(key);
        // Elements naming no known option, or lacking forceRewrite="true", are skipped; no new
        // options are ever created here.
        if (found == _redbootOptions.end() || !force)
            continue;
        // The limit is 254 because setEnable appends a NUL and the length byte holds at most 255.
        if (enableKey.size() > 254)
            throw std::runtime_error(refusal(key, "an enable key of " + std::to_string(enableKey.size()) +
                                                      " characters does not fit its length byte"));
        // valueFrom throws here on a bad integer or address, before anything has been applied. The
        // pointer into the map stays valid because std::map nodes do not move and nothing is
        // inserted.
        changes.push_back(Change{&found->second, sense, enableKey, valueFrom(found->second, key, content(node))});
    }
    // The edits are applied in a second pass. Each value is exactly configLength bytes, so the
    // copy fills the option's buffer, and copies of the option see the change through the shared
    // buffer.
    for (Change& change : changes) {
        change.option->setEnable(change.sense, change.enableKey);
        std::copy(change.value.begin(), change.value.end(), change.option->getValue());
    }
}

void RedbootFlashConfig::resizeFlashConfigPartition(unsigned newSize)
{
    SystemLogInterface& log = SystemLoggerSingleton::Instance();
    log.debug(0, "RedbootFlashConfig::resizeFlashConfigPartition staging for resize to 0x%x\n", newSize);
    // This only warns; the resize still goes ahead and cuts the data area.
    if (newSize < _flashConfig.getSize())
        log.warning("RedbootFlashConfig::resizeFlashConfigPartition flashConfig is being shrunk we may lose some "
                    "config data\n");
    // Whether the options still fit is checked only when they are written.
    _flashConfig.resizeFlashConfig(newSize);
}

unsigned RedbootFlashConfig::requiredConfigDataSize() const
{
    unsigned length = 0;
    // Sums each option's full record length. The terminating zero is not counted, because an exact
    // fit also parses: the parse loop stops at the end of the area.
    for (const auto& entry : _redbootOptions)
        length += entry.second.redbootOptionLength();
    return length;
}

bool RedbootFlashConfig::fitsIn(unsigned recordSize) const
{
    // The first test stops recordSize - _overhead from wrapping below zero.
    return recordSize >= FlashConfig::_overhead && requiredConfigDataSize() <= recordSize - FlashConfig::_overhead;
}

void RedbootFlashConfig::writeRedbootOptionsToFlashConfig()
{
    unsigned required = requiredConfigDataSize();
    // Checked before clearing, so on refusal the data area and checksum stay as they were.
    if (required > _flashConfig.getConfigDataSize()) {
        std::string text = "RedbootFlashConfig::writeRedbootOptionsToFlashConfig the options need " +
                           std::to_string(required) + " bytes; the record holds " +
                           std::to_string(_flashConfig.getConfigDataSize());
        SystemLoggerSingleton::Instance().error("%s\n", text.c_str());
        throw std::runtime_error(text);
    }
    // Clearing first leaves zeros after the last option, and these end the list on the next parse.
    _flashConfig.clearConfigData();
    unsigned char* data = _flashConfig.getConfigData();
    unsigned offset = 0;
    // The map iterates in key order, so options are written sorted by name whatever their order in
    // flash.
    for (const auto& entry : _redbootOptions)
        offset += entry.second.writeRedbootOptionToBuffer(data + offset);
    // Must follow the data writes, because the checksum covers them.
    _flashConfig.updateChecksum();
}

void RedbootFlashConfig::writeFlashConfigToFlash() { _flashConfig.writeFlashConfigToFile(_mtdDevice); }
