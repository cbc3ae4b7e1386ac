#pragma once

#include <string>

// File operations on the configuration directory for recovering from an unusable device
// configuration: a refused file is kept (renamed, never deleted or overwritten) and the factory
// copy is put in its place.
class DeviceConfigurationFiles {
public:
    explicit DeviceConfigurationFiles(const std::string& directory);

    // Renames name to a free "name.rejected-N"; gives the new name, or empty when there was no
    // such file or it could not be renamed (the reason is logged).
    std::string keepAside(const std::string& name) const;
    // Copies the regular file from over to, atomically (temporary file, fsync, rename); false
    // with a log line when it cannot.
    bool copy(const std::string& from, const std::string& to) const;

private:
    std::string path(const std::string& name) const;

    std::string _directory;
};
