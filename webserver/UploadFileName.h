#pragma once

#include <string>

// The name an uploaded file is stored under: the file name a browser sent is a name, not a
// path, so only its last component is kept.
class UploadFileName {
public:
    // The last component of the sent name ("/" and "\" both separate components); empty when
    // there is none to use: empty, ".", ".." or holding a control character.
    static std::string sanitise(const std::string& sentName);
};
