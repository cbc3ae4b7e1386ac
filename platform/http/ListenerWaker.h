#pragma once

#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <thread>
#include <vector>

// civetweb's master thread notices a stop only when its poll of the listening sockets ends,
// after up to two seconds unless a connection comes. While it lives, this connects to each
// listening socket every few milliseconds.
class ListenerWaker {
public:
    explicit ListenerWaker(std::vector<sockaddr_in> listeners);
    ~ListenerWaker();
    ListenerWaker(const ListenerWaker&) = delete;
    ListenerWaker& operator=(const ListenerWaker&) = delete;

private:
    void run();

    const std::vector<sockaddr_in> _listeners;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    std::thread _thread;
};
