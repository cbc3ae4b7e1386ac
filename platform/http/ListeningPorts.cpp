/*
 * Splits a listening ports value at commas into host, port digits and suffix, so that ports can be
 * read or replaced while the rest of each entry is kept as written.
 */
#include "http/ListeningPorts.h"

#include <arpa/inet.h>
#include <cstdlib>

ListeningPorts::ListeningPorts(const std::string& text)
{
    size_t begin = 0;
    // The <= also yields an entry after a trailing comma, and one empty entry for empty text.
    while (begin <= text.size()) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        size_t portEnd = end;
        if (portEnd > begin && (text[portEnd - 1] == 's' || text[portEnd - 1] == 'r'))
            --portEnd;
        size_t portBegin = portEnd;
        while (portBegin > begin && text[portBegin - 1] >= '0' && text[portBegin - 1] <= '9')
            --portBegin;
        _entries.push_back({text.substr(begin, portBegin - begin), text.substr(portBegin, portEnd - portBegin),
                            text.substr(portEnd, end - portEnd)});
        begin = end + 1;
    }
}

std::vector<int> ListeningPorts::ports() const
{
    std::vector<int> ports;
    for (const auto& entry : _entries)
        ports.push_back(entry.port.empty() || entry.port.size() > 5 ? -1 : std::atoi(entry.port.c_str()));
    return ports;
}

std::string ListeningPorts::withBoundPorts(const std::vector<int>& bound) const
{
    const std::vector<int> asked = ports();
    std::string text;
    for (size_t i = 0; i < _entries.size(); ++i) {
        // Only entries asked as port 0 and having a bound port at their index are replaced.
        const bool replace = asked[i] == 0 && i < bound.size();
        text += (i > 0 ? "," : "") + _entries[i].host + (replace ? std::to_string(bound[i]) : _entries[i].port) +
                _entries[i].suffix;
    }
    return text;
}

std::vector<sockaddr_in> ListeningPorts::connectAddresses(const std::vector<int>& bound) const
{
    std::vector<sockaddr_in> addresses;
    for (size_t i = 0; i < _entries.size() && i < bound.size(); ++i) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(bound[i]));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string& host = _entries[i].host;
        if (!host.empty()) {
            in_addr parsed{};
            // The host without its ':'. A host that is not IPv4 gets no address.
            if (inet_pton(AF_INET, host.substr(0, host.size() - 1).c_str(), &parsed) != 1)
                continue;  // IPv6
            // The wildcard keeps loopback, where a connection reaches every interface's listener.
            if (parsed.s_addr != htonl(INADDR_ANY))
                address.sin_addr = parsed;
        }
        addresses.push_back(address);
    }
    return addresses;
}
