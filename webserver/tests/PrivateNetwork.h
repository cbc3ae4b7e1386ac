#pragma once

// A private network namespace for the whole test process, entered before any thread starts: the
// unit's fixed ports (10000, 10001, 12345) and its multicast group are then the test's own, and
// no datagram leaves the loopback interface.
class PrivateNetwork {
public:
    // Enters the namespace and brings loopback up with a route for multicast; false where
    // namespaces are not available.
    static bool enter();
    static bool available() { return _available; }

private:
    static bool setUpLoopback();
    static bool _available;
};
