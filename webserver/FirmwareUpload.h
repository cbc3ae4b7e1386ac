#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Stores the files of a multipart/form-data upload.
class FirmwareUpload {
public:
    // Writes each part that has a usable file name and at least one byte of data to the
    // directory (given with its trailing "/"), replacing a file of that name. Returns the paths
    // stored, in the order of the parts, each once.
    static std::vector<std::string> store(const char* body, std::size_t length, const std::string& directory);

private:
    static bool writeFile(const std::string& path, const char* data, std::size_t length);
};
