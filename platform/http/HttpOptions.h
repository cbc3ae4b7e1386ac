#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The Mongoose option names, their defaults and values, and the civetweb options they become.
class HttpOptions {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    static const char* const ListeningPort;

    // Name and default pairs, null-terminated.
    static const char** validNames();
    static bool isValid(const std::string& name);

    // The value set, else the default, else null; valid until the option changes.
    const char* value(const std::string& name) const;
    // A null value puts the default back.
    void set(const std::string& name, const char* value);
    // What was set explicitly, for restore().
    std::optional<std::string> explicitValue(const std::string& name) const;
    void restore(const std::string& name, const std::optional<std::string>& explicitValue);

    // Options without a civetweb counterpart are left out.
    Pairs civetwebOptions() const;
    // Replaces port 0 in each entry of the listening ports by the port bound for it, so that a
    // restart keeps the same port.
    void recordBoundPorts(const std::vector<int>& ports);

private:
    std::map<std::string, std::string> _values;  // set explicitly
};
