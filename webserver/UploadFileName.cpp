/*
 * Reduces a browser-sent file name to its last path component and rejects names that cannot be
 * stored, returning empty for each refusal.
 */
#include "webserver/UploadFileName.h"

#include <algorithm>

std::string UploadFileName::sanitise(const std::string& sentName)
{
    const size_t separator = sentName.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? sentName : sentName.substr(separator + 1);
    if (name.empty() || name == "." || name == "..")
        return std::string();
    // The updater keeps its own files under these names in the upload directory.
    if (name == "zentar.xml" || name == "redbootConfiguration.xml")
        return std::string();
    // Bytes below 0x20 and DEL count as control; bytes above 0x7f pass, as the cast keeps them
    // unsigned.
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return control ? std::string() : name;
}
