/*
 * Caches a template file split into text parts and variable names, keyed by a stat stamp of the
 * file. fill calls load, which rereads the file through WebPage only when the name or stamp
 * differs, then joins each part's text with its variable's value or, for a variable not in the
 * map, the original "$(name)". split runs on every reread, and the stamp is kept only when the
 * file looked the same before and after the read and had settled for _settleTime.
 */
#include "webserver/PageTemplate.h"

#include "libpage/WebPage.h"

#include <algorithm>
#include <ctime>

namespace {
bool isNameStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isNameCharacter(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::chrono::nanoseconds sinceEpoch(const timespec& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}
}  // namespace

bool PageTemplate::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
           changed == other.changed;
}

std::optional<PageTemplate::Stamp> PageTemplate::stampOf(const std::string& fileName)
{
    struct stat status {};
    if (stat(fileName.c_str(), &status) != 0)
        return std::nullopt;
    return Stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

std::string PageTemplate::fill(const std::string& fileName, const std::map<std::string, std::string>& variables)
{
    load(fileName);
    std::string page;
    // The template's length plus some room for values avoids most regrowth of the page.
    page.reserve(_textSize + 1024);
    for (const Part& part : _parts) {
        page += part.text;
        if (part.variable.empty())
            continue;
        const auto found = variables.find(part.variable);
        if (found != variables.end()) {
            page += found->second;
        } else {
            page += "$(";
            page += part.variable;
            page += ')';
        }
    }
    return page;
}

// A file that cannot be looked at (missing, say) is read every time, as WebPage reads it.
void PageTemplate::load(const std::string& fileName)
{
    const std::optional<Stamp> before = stampOf(fileName);
    // A missing stamp on either side, or another file name, forces a read.
    if (_stamp && before && fileName == _fileName && *before == *_stamp)
        return;
    const WebPage page(fileName);
    ++_reads;
    _fileName = fileName;
    split(page.getPageText());
    // The stamp is dropped before the second look, so a failed check leaves the next fill to read
    // again.
    _stamp.reset();
    const std::optional<Stamp> after = stampOf(fileName);
    if (!before || !after || !(*before == *after))
        return;
    // File times are wall-clock times: the change is compared with the wall clock.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (sinceEpoch(after->changed) + _settleTime <= sinceEpoch(now) &&
        sinceEpoch(after->modified) + _settleTime <= sinceEpoch(now))
        _stamp = after;
}

// As the expression's search does it: the leftmost "$(name)" each time, and nothing past a NUL
// byte (the search sees the text as a C string).
void PageTemplate::split(const std::string& text)
{
    _parts.clear();
    _textSize = text.size();
    // find gives npos when there is no NUL, so min yields the text's size.
    const std::size_t end = std::min(text.find('\0'), text.size());
    std::size_t textStart = 0;
    std::size_t start = 0;
    while ((start = text.find("$(", start)) < end) {
        std::size_t name = start + 2;
        std::size_t stop = name;
        if (stop < end && isNameStart(text[stop])) {
            // For "$(a1)", stop runs past "a" and "1" to ")", giving the variable "a1" and
            // resuming after the ")"; "$(1a)" fails isNameStart and the search moves one byte on.
            while (++stop < end && isNameCharacter(text[stop])) {
            }
            if (stop < end && text[stop] == ')') {
                _parts.push_back({text.substr(textStart, start - textStart), text.substr(name, stop - name)});
                textStart = start = stop + 1;
                continue;
            }
        }
        ++start;
    }
    _parts.push_back({text.substr(textStart), std::string()});
}
