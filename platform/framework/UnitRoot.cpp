/*
 * In host builds, maps the unit's fixed paths into a directory named by an environment variable;
 * otherwise the root is empty and paths stay as given.
 */
#include "framework/UnitRoot.h"

#include <cstdlib>

std::string UnitRoot::directory()
{
#ifdef ZENTAR_HOST_BUILD
    const char* root = std::getenv("ZENTAR_ROOT");
    if (root && *root) {
        std::string directory(root);
        // Trailing slashes are trimmed but a lone "/" is kept, so "/tmp/root//" gives "/tmp/root".
        while (directory.size() > 1 && directory.back() == '/')
            directory.pop_back();
        return directory;
    }
#endif
    return std::string();
}

bool UnitRoot::isSet() { return !directory().empty(); }

std::string UnitRoot::path(const std::string& fixedPath) { return directory() + fixedPath; }
