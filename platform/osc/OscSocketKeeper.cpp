/*
 * Holds open liblo servers by key under a mutex, so one server object can hand its socket to the
 * next. Servers are freed outside the lock, and datagrams queued while a server was kept are
 * discarded when it is taken.
 */
#include "osc/OscSocketKeeper.h"

#include <lo/lo.h>

#include <sys/socket.h>

#include <cerrno>

namespace {
void dropWaitingDatagrams(lo_server server)
{
    const int socket = lo_server_get_socket_fd(server);
    char byte;
    // A 1-byte recv with MSG_TRUNC discards a whole UDP datagram. The loop stops when the queue is
    // empty, on any error other than EINTR, or after _dropLimit datagrams.
    for (int dropped = 0; dropped < OscSocketKeeper::_dropLimit;) {
        if (recv(socket, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC) >= 0)
            ++dropped;
        else if (errno != EINTR)
            return;
    }
}
}  // namespace

OscSocketKeeper::~OscSocketKeeper() { clear(); }

OscSocketKeeper::Kept OscSocketKeeper::take(const std::string& key)
{
    Kept kept;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _servers.find(key);
        if (found == _servers.end())
            return kept;
        kept = found->second;
        _servers.erase(found);
    }
    // Draining happens outside the lock, so other keys can be used meanwhile.
    dropWaitingDatagrams(kept.server);
    return kept;
}

void OscSocketKeeper::keep(const std::string& key, Kept kept)
{
    lo_server replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Kept& slot = _servers[key];
        replaced = slot.server;
        slot = kept;
    }
    // Keeping the same server again under its key must not free the server that was just stored.
    if (replaced && replaced != kept.server)
        lo_server_free(replaced);
}

void OscSocketKeeper::clear()
{
    std::map<std::string, Kept> servers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Swapping the map out lets lo_server_free run without holding the mutex.
        servers.swap(_servers);
    }
    for (const auto& entry : servers)
        lo_server_free(entry.second.server);
}

std::size_t OscSocketKeeper::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _servers.size();
}
