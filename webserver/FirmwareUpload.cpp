/*
 * Walks a multipart body part by part with mongoose's parser, turns each part's sent file name
 * into a bare name through UploadFileName::sanitise, and writes the part's data under the given
 * directory with writeFile. Parts without data or with a refused name are skipped, a failed write
 * is logged and skipped, and the loop ends when the parser consumes nothing more. The result lists
 * each path written, a name sent twice appearing once.
 */
#include "webserver/FirmwareUpload.h"

#include "framework/DescriptorIo.h"
#include "framework/SystemLoggerSingleton.h"
#include "http/mongoose.h"
#include "webserver/UploadFileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

std::vector<std::string> FirmwareUpload::store(const char* body, std::size_t length, const std::string& directory)
{
    std::vector<std::string> stored;
    // The parser takes an int length, so a body past INT_MAX is refused whole rather than cut.
    if (body == nullptr || length > std::size_t(INT_MAX))
        return stored;
    std::size_t offset = 0;
    for (;;) {
        char variableName[100];
        char fileName[100];
        const char* data = nullptr;
        int dataLength = 0;
        const int used = mongoose::mg_parse_multipart(body + offset, int(length - offset), variableName,
                                                      sizeof variableName, fileName, sizeof fileName, &data,
                                                      &dataLength);
        if (used < 1)
            break;
        offset += std::size_t(used);
        // A part with no data has still moved the offset on, so an empty form field does not end
        // the walk.
        if (dataLength < 1)
            continue;
        const std::string name = UploadFileName::sanitise(fileName);
        if (name.empty()) {
            if (fileName[0] != '\0')
                SystemLoggerSingleton::Instance().warning("FirmwareUpload::store refused the file name \"%s\"\n",
                                                          fileName);
            continue;
        }
        const std::string path = directory + name;
        if (!writeFile(path, data, std::size_t(dataLength)))
            continue;
        if (std::find(stored.begin(), stored.end(), path) == stored.end())
            stored.push_back(path);
    }
    return stored;
}

// A symbolic link planted under the name is not followed: the file lands in the directory or
// nowhere.
bool FirmwareUpload::writeFile(const std::string& path, const char* data, std::size_t length)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        SystemLoggerSingleton::Instance().error("FirmwareUpload::writeFile cannot open %s: %s\n", path.c_str(),
                                                std::strerror(errno));
        return false;
    }
    const bool written = writeAll(descriptor, data, length);
    // errno is saved before close, which may overwrite it; the message uses the close error only
    // when the write itself succeeded.
    const int error = errno;
    if (close(descriptor) != 0 || !written) {
        SystemLoggerSingleton::Instance().error("FirmwareUpload::writeFile writing %s failed: %s\n", path.c_str(),
                                                std::strerror(written ? errno : error));
        // A partly written file is removed so no truncated file stays under the name.
        unlink(path.c_str());
        return false;
    }
    return true;
}
