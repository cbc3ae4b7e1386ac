/*
 * Creates a uniquely named directory with mkdtemp, writes and reads files in it as raw bytes, and
 * removes the whole tree on destruction.
 */
#include "webserver/tests/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "webserver-test-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("TemporaryDirectory: mkdtemp failed");
    _path = buffer.data();
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(_path, ignored);
}

std::string TemporaryDirectory::write(const std::string& name, const std::string& text) const
{
    const std::string path = *this / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file << text;
    return path;
}

std::string TemporaryDirectory::read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool TemporaryDirectory::exists(const std::string& path)
{
    struct stat status {};
    // lstat is used, so a symbolic link counts as existing even when its target is gone.
    return lstat(path.c_str(), &status) == 0;
}
