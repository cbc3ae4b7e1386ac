#pragma once

#include <string>

// The name an uploaded file is stored under: the file name a browser sent is a name, not a
// path, so only its last component is kept.
class UploadFileName {
public:
    // The last component of the sent name ("/" and "\" both separate components); empty when
    // there is none to use: empty, ".", "..", holding a control character, or a name the
    // updater uses for its own files ("zentar.xml", "redbootConfiguration.xml").
    static std::string sanitise(const std::string& sentName);
};
