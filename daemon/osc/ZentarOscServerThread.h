#pragma once

#include "framework/Thread.h"

class Event;
class ZentarOscServer;

// The one thread that serves the control and discovery servers and its own event queue: it
// sleeps in poll() on both sockets and the queue's descriptor, so handlers run one at a time,
// idle costs nothing and an abort wakes it at once. It wakes on a timer only to join the
// discovery group again while that is not joined.
class ZentarOscServerThread : public Thread {
public:
    // Datagrams served from each socket before the abort flag and the other socket are looked
    // at again: a flood neither hides an abort nor starves the other server.
    static constexpr int _datagramsPerRound = 32;

    explicit ZentarOscServerThread(ZentarOscServer& server);
    ~ZentarOscServerThread() override;

protected:
    void run() override;
    void abort() override;
    void processEvent(const Event* event) override;

private:
    void serve();

    ZentarOscServer& _server;
};
