#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// An update archive (POSIX or GNU tar, uncompressed) read into memory once, at construction.
//
// Only regular-file members are held. Members that must never reach the file system are
// refused and listed instead: names that are absolute or have a ".." component, hard and
// symbolic links, devices, and a name that occurs twice (which copy would be meant is not
// clear). The archive is never extracted; callers take members by name.
class TarArchive {
public:
    struct FileDescriptor {
        const unsigned char* data;
        std::size_t length;
    };

    // Raises std::runtime_error when the file cannot be opened, is not a tar archive, is
    // truncated or holds more than maximumBytes of members.
    explicit TarArchive(const std::string& path, std::size_t maximumBytes = _defaultMaximumBytes);
    virtual ~TarArchive() = default;

    // True when the name of a held member matches the expression (members in archive order);
    // the expression then holds that match. Any expression with match(name) serves (the updater
    // passes its RegularExpression): the archive layer has no pattern library of its own.
    template <class Expression>
    bool getFileName(Expression& expression) const
    {
        for (const Member& member : _members)
            if (expression.match(member.name))
                return true;
        return false;
    }
    // The member of exactly that name, or none.
    std::optional<FileDescriptor> getFileDescriptor(const std::string& name) const;
    // Names of held members, in archive order.
    std::vector<std::string> getFileNames() const;
    // "name: reason" for every refused member, in archive order.
    const std::vector<std::string>& getRefusedMembers() const { return _refused; }

    static constexpr std::size_t _defaultMaximumBytes = std::size_t(128) << 20;

private:
    struct Member {
        std::string name;
        std::vector<unsigned char> bytes;
    };
    const Member* find(const std::string& name) const;
    static bool isUnsafeName(const std::string& name);

    std::vector<Member> _members;
    std::vector<std::string> _refused;
};
