/*
 * Turns waybill bytes into lines and reads sha256sum listing lines from them, either from the
 * whole clear-signed text (parse) or from the body gpgv gave back (parseVerifiedBody). A returned
 * Listing keeps every entry accepted before the first problem, so a non-empty error can come with
 * entries and must be checked first.
 */
#include "updater/Waybill.h"

#include "framework/SystemLoggerSingleton.h"
#include "libpattern/RegularExpression.h"

std::vector<std::string> Waybill::splitLines(const unsigned char* bytes, std::size_t length)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && bytes[end] != '\n')
            ++end;
        lines.emplace_back(reinterpret_cast<const char*>(bytes) + start, end - start);
        // Steps past the line feed; when it was the last byte, start equals length and the loop
        // ends, so "ab\ncd\n" gives "ab" and "cd", and an empty input gives no lines.
        start = end + 1;
    }
    return lines;
}

Waybill::Listing Waybill::parse(const std::vector<std::string>& lines)
{
    SystemLogInterface& log = SystemLoggerSingleton::Instance();
    RegularExpression listingLine(_listingPattern);
    Listing listing;
    // 0 expects the begin line, 1 skips armour headers up to the first empty line, 2 reads listing
    // lines, 3 skips the signature block, 4 means the end line was seen, so any further line falls
    // to default.
    int state = 0;
    for (const std::string& line : lines) {
        switch (state) {
        case 0:
            if (line != _beginMessage) {
                listing.error = "Signature not found";
                return listing;
            }
            log.debug(0, "Updater::getFilesToInstall %s\n", line.c_str());
            state = 1;
            break;
        case 1:
            if (line.empty())
                state = 2;
            break;
        case 2:
            if (line == _beginSignature) {
                log.debug(0, "Updater::getFilesToInstall %s\n", line.c_str());
                state = 3;
            } else if (listingLine.match(line)) {
                listing.entries.push_back(Entry{listingLine.getMatch(1), listingLine.getMatch(2)});
                log.debug(2, "Updater::getFilesToInstall '%s' '%s'\n", listing.entries.back().checksum.c_str(),
                          listing.entries.back().fileName.c_str());
            } else {
                listing.error = "Message line syntax error";
                return listing;
            }
            break;
        case 3:
            if (line == _endSignature) {
                log.debug(0, "Updater::getFilesToInstall %s\n", line.c_str());
                state = 4;
            }
            break;
        default:
            listing.error = "Unknown state action";
            return listing;
        }
    }
    // Empty input never leaves state 0, so it ends here as "End of Signature not found" rather
    // than "Signature not found".
    if (state != 4)
        listing.error = "End of Signature not found";
    return listing;
}

Waybill::Listing Waybill::parseVerifiedBody(const std::vector<std::string>& lines)
{
    RegularExpression listingLine(_listingPattern);
    Listing listing;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty line is accepted only as the last line; anywhere else it fails the pattern.
        if (lines[i].empty() && i + 1 == lines.size())
            break;
        if (!listingLine.match(lines[i])) {
            listing.error = "Message line syntax error";
            return listing;
        }
        listing.entries.push_back(Entry{listingLine.getMatch(1), listingLine.getMatch(2)});
    }
    return listing;
}
