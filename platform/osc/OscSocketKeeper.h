#pragma once

#include <lo/lo_types.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

// Keeps the open liblo servers of OSC server objects that live one after another (the web
// server's page builds one per view): the socket, its bound port and its multicast membership
// outlive the object and go to the next one of the same kind, address and port, instead of
// being closed, bound and joined again each time.
class OscSocketKeeper {
public:
    OscSocketKeeper() = default;
    ~OscSocketKeeper();
    OscSocketKeeper(const OscSocketKeeper&) = delete;
    OscSocketKeeper& operator=(const OscSocketKeeper&) = delete;

    // A kept server and the port its socket is bound to.
    struct Kept {
        lo_server server = nullptr;
        int port = 0;
    };

    // The server kept under the key, or a null server. Datagrams that arrived while it was kept
    // were for no one and are dropped, so it starts as empty as a server just opened.
    Kept take(const std::string& key);
    // Keeps the server under the key; one kept there already is closed.
    void keep(const std::string& key, Kept kept);
    // Closes every kept server.
    void clear();
    std::size_t size() const;

    // The most datagrams dropped when a server is taken: a flood must not hold the taker.
    static constexpr int _dropLimit = 4096;

private:
    mutable std::mutex _mutex;
    std::map<std::string, Kept> _servers;
};
