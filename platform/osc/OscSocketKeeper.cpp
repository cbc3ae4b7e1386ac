#include "OscSocketKeeper.h"

#include <lo/lo.h>

#include <sys/socket.h>

#include <cerrno>

namespace {
void dropWaitingDatagrams(lo_server server)
{
    const int socket = lo_server_get_socket_fd(server);
    char byte;
    for (int dropped = 0; dropped < OscSocketKeeper::_dropLimit;) {
        if (recv(socket, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC) >= 0)
            ++dropped;
        else if (errno != EINTR)
            return;
    }
}
}  // namespace

OscSocketKeeper::~OscSocketKeeper() { clear(); }

lo_server OscSocketKeeper::take(const std::string& key)
{
    lo_server server = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _servers.find(key);
        if (found == _servers.end())
            return nullptr;
        server = found->second;
        _servers.erase(found);
    }
    dropWaitingDatagrams(server);
    return server;
}

void OscSocketKeeper::keep(const std::string& key, lo_server server)
{
    lo_server replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        lo_server& slot = _servers[key];
        replaced = slot;
        slot = server;
    }
    if (replaced && replaced != server)
        lo_server_free(replaced);
}

void OscSocketKeeper::clear()
{
    std::map<std::string, lo_server> servers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        servers.swap(_servers);
    }
    for (const auto& entry : servers)
        lo_server_free(entry.second);
}

std::size_t OscSocketKeeper::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _servers.size();
}
