#pragma once

#include <string>

// The unit's fixed paths ("/opt/kelvo/...", "/var/www/htdocs", ...). On a PC the environment
// variable ZENTAR_ROOT names a directory that stands in for the unit's file system; target
// builds always use the paths as they are.
class UnitRoot {
public:
    static std::string path(const std::string& fixedPath);
    // True when a unit root is in use (host builds only).
    static bool isSet();
    static std::string directory();
};
