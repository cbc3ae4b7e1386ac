#pragma once

#include <netinet/in.h>
#include <string>
#include <vector>

// A listening ports value: comma-separated "[ip:]port[s|r]" entries (s: TLS, r: redirect).
class ListeningPorts {
public:
    explicit ListeningPorts(const std::string& text);

    // The port of each entry; -1 where there is none.
    std::vector<int> ports() const;
    // The value with each port 0 replaced by the port bound for that entry.
    std::string withBoundPorts(const std::vector<int>& bound) const;
    // Where a connection reaches each IPv4 entry's bound port: its address, or loopback for
    // none or the wildcard.
    std::vector<sockaddr_in> connectAddresses(const std::vector<int>& bound) const;

private:
    struct Entry {
        std::string host;  // with the ':' that ends it, or empty
        std::string port;  // digits
        std::string suffix;
    };

    std::vector<Entry> _entries;
};
