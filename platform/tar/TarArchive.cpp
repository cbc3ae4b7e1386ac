/*
 * Reads an uncompressed tar file through libarchive into memory, one header at a time, and sorts
 * each entry into either a held member (its name and bytes) or a refused "name: reason" line. The
 * constructor does all the work; find, getFileDescriptor and getFileNames only search the vector
 * it filled. Descriptors therefore point into bytes owned by the archive object, which nothing
 * changes after construction. The running total of held bytes is checked against the cap before
 * each member is allocated.
 */
#include "tar/TarArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

namespace {
// Deleter that lets the unique_ptr free the libarchive reader on every exit, the throws below
// included.
struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

std::string failure(const std::string& path, archive* reader)
{
    const char* text = archive_error_string(reader);
    // libarchive may return no error text; a fixed reason then takes its place.
    return "TarArchive \"" + path + "\": " + (text ? text : "not a tar archive");
}
}  // namespace

TarArchive::TarArchive(const std::string& path, std::size_t maximumBytes)
{
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader)
        throw std::runtime_error("TarArchive out of memory");
    // Plain tar only: what is held in memory is never more than the file itself.
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // 64 KiB is the block size the file is read in.
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw std::runtime_error(failure(path, reader.get()));

    std::size_t held = 0;
    archive_entry* entry = nullptr;
    int status;
    // Only ARCHIVE_OK continues; ARCHIVE_EOF and every warning or failure leave the loop and are
    // judged after it.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        const mode_t type = archive_entry_filetype(entry);
        // Checked before the type, so a hard link that reports a regular-file type is still
        // refused as a link.
        if (archive_entry_hardlink(entry) || type == AE_IFLNK) {
            _refused.push_back(name + ": a link");
            continue;
        }
        // Directories carry no bytes and are skipped without a refused line.
        if (type == AE_IFDIR)
            continue;
        if (type != AE_IFREG) {
            _refused.push_back(name + ": not a regular file");
            continue;
        }
        // Comes after the type checks, so a link with an unsafe name is reported as a link.
        if (name.empty() || isUnsafeName(name)) {
            _refused.push_back(name + ": an absolute name or one with \"..\"");
            continue;
        }
        // The first copy of a name is kept; each later copy is refused, so a name stored three
        // times gives two refused lines.
        if (find(name)) {
            _refused.push_back(name + ": stored twice");
            continue;
        }
        const la_int64_t size = archive_entry_size(entry);
        // Written as a subtraction so it cannot overflow; held never passes maximumBytes, so it
        // cannot wrap either. With a cap of 1000 and 600 held, a 401-byte member throws and a
        // 400-byte one fits.
        if (size < 0 || std::size_t(size) > maximumBytes - held)
            throw std::runtime_error("TarArchive \"" + path + "\": members larger than " +
                                     std::to_string(maximumBytes) + " bytes");
        Member member{name, std::vector<unsigned char>(std::size_t(size))};
        std::size_t got = 0;
        while (got < member.bytes.size()) {
            // A read may return fewer bytes than asked, hence the loop; an empty member never
            // enters it.
            const la_ssize_t n = archive_read_data(reader.get(), member.bytes.data() + got, member.bytes.size() - got);
            if (n < 0)
                throw std::runtime_error(failure(path, reader.get()));
            // Zero before the member is full means the file ended inside it.
            if (n == 0)
                throw std::runtime_error("TarArchive \"" + path + "\": member " + name + " is truncated");
            got += std::size_t(n);
        }
        held += got;
        _members.push_back(std::move(member));
    }
    // A clean end gives ARCHIVE_EOF; a damaged header or a warning raises here with libarchive's
    // text.
    if (status != ARCHIVE_EOF)
        throw std::runtime_error(failure(path, reader.get()));
}

// Expects a non-empty name, since name[0] is read first; the constructor checks that before
// calling.
bool TarArchive::isUnsafeName(const std::string& name)
{
    if (name[0] == '/')
        return true;
    std::size_t start = 0;
    // Walks the '/'-separated components; "a/../b" gives "a", "..", "b" and is unsafe, while
    // "a..b" is one component and passes.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        // A length-bounded compare matches only a component that is exactly "..".
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

const TarArchive::Member* TarArchive::find(const std::string& name) const
{
    for (const Member& member : _members)
        if (member.name == name)
            return &member;
    return nullptr;
}

std::optional<TarArchive::FileDescriptor> TarArchive::getFileDescriptor(const std::string& name) const
{
    const Member* member = find(name);
    if (!member)
        return std::nullopt;
    // No copy: the descriptor points into the member's vector; an empty member gives length 0.
    return FileDescriptor{member->bytes.data(), member->bytes.size()};
}

std::vector<std::string> TarArchive::getFileNames() const
{
    std::vector<std::string> names;
    for (const Member& member : _members)
        names.push_back(member.name);
    return names;
}
