#pragma once

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A page template whose variables, "$(name)", are filled anew for each page: read from its
// file (with WebPage) and split into text and variables once, and read again only when the
// file changes (another file in its place, another size, modification or change time). For
// one thread at a time.
class PageTemplate {
public:
    // The template of the file with each variable the map names replaced by its value; the
    // others stay as they are. The same page as RegularExpression's replace with the map and
    // "([$][(]([_a-zA-Z][_a-zA-Z0-9]*)[)])" gives on the file's WebPage text.
    std::string fill(const std::string& fileName, const std::map<std::string, std::string>& variables);
    // How many times a file was read.
    unsigned reads() const { return _reads; }

    // A file changed less than this before it was read is read again for the next page: file
    // times are coarse, and a second change within one tick that keeps the size would not show.
    std::chrono::nanoseconds _settleTime = std::chrono::seconds(2);

private:
    // What tells one state of a file from another.
    struct Stamp {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
        bool operator==(const Stamp& other) const;
    };
    // Text, then a variable (none in the last part).
    struct Part {
        std::string text;
        std::string variable;
    };

    static std::optional<Stamp> stampOf(const std::string& fileName);
    void load(const std::string& fileName);
    void split(const std::string& text);

    std::string _fileName;
    // Only set for a read the file did not change during, and long enough after its change.
    std::optional<Stamp> _stamp;
    std::vector<Part> _parts;
    std::size_t _textSize = 0;
    unsigned _reads = 0;
};
