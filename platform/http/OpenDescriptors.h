#pragma once

#include <set>
#include <vector>

// The file descriptors open in the process when it was made.
class OpenDescriptors {
public:
    OpenDescriptors();

    // Closes the listening sockets opened since on one of ports (on any port if ports holds 0):
    // civetweb 1.15 keeps those it opened when a later step of its start fails, which would
    // hold the port for good.
    void closeNewListeners(const std::vector<int>& ports) const;

private:
    static std::set<int> list();

    std::set<int> _descriptors;
};
