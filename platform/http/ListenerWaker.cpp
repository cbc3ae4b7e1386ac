/*
 * Runs a thread that connects once to each address and closes the socket, ignoring failures, then
 * waits 20 ms. It repeats this until the destructor sets _done under the mutex and wakes it, then
 * joins it.
 */
#include "http/ListenerWaker.h"

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

void connectOnce(const sockaddr_in& address)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
}

}  // namespace

ListenerWaker::ListenerWaker(std::vector<sockaddr_in> listeners)
    : _listeners(std::move(listeners)), _thread([this] { run(); })
{
}

ListenerWaker::~ListenerWaker()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _done = true;
    }
    _wake.notify_all();
    _thread.join();
}

void ListenerWaker::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_done) {
        lock.unlock();
        for (const auto& address : _listeners)
            connectOnce(address);
        lock.lock();
        // The predicate ends the wait at once when _done is already set.
        _wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return _done; });
    }
}
