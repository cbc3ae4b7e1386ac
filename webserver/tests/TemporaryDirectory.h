#pragma once

#include <string>

// A fresh directory under the system's temporary directory, removed with its contents.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return _path; }
    // The path of a name inside the directory.
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

    // Writes a file (creating its directories); returns its path.
    std::string write(const std::string& name, const std::string& text) const;
    // The file's bytes; empty when it cannot be read.
    static std::string read(const std::string& path);
    static bool exists(const std::string& path);

private:
    std::string _path;
};
