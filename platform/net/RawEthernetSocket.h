#pragma once

#include "framework/Mutex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetworkInterfaceConfiguration;
class VlanTag;

// A raw Ethernet (AF_PACKET) socket. It receives nothing until bound to an interface; then it
// sends whole frames on it and reads the frames that arrive there (not the ones it sent).
// Bound to a VLAN interface it reads frames untagged, and every frame leaves tagged once: an
// untagged frame gets the VLAN's tag, one already tagged with it goes as it is. A VLAN provided
// in user space is served on its base interface, taking only frames of its VLAN id.
class RawEthernetSocket {
public:
    static constexpr int _ethernetHeaderLength = 14;

    // Throws std::runtime_error when the system gives no packet socket (it needs CAP_NET_RAW).
    RawEthernetSocket();
    // Takes over a datagram descriptor that delivers whole frames (tests, or a descriptor
    // handed over by another process); it counts as unbound. It is its own wire: binding it to a
    // host interface only records the interface, and frames then go to the descriptor.
    explicit RawEthernetSocket(int descriptor);
    virtual ~RawEthernetSocket();
    RawEthernetSocket(const RawEthernetSocket&) = delete;
    RawEthernetSocket& operator=(const RawEthernetSocket&) = delete;

    int getSocket() const { return _descriptor; }
    // Throws std::runtime_error when the interface cannot be bound. A simulated interface
    // binds nothing on the host: frames sent are dropped and none arrive; unless it is wired to
    // a host interface, where its frames then really travel (a simulated VLAN interface tags
    // and untags them in user space).
    void bindInterface(const NetworkInterfaceConfiguration& interface);
    // Binds a host interface (or a VLAN provided in user space) by name; throws when there is
    // none.
    void bindInterface(const std::string& name);
    // Null until bound.
    const NetworkInterfaceConfiguration* getInterface() const { return _interface.get(); }
    // Sends one frame; gives its length when sent whole, else -1 with errno. Frames shorter
    // than an Ethernet header are refused with a log line.
    int send(const void* frame, int length);
    // Reads the next frame into the buffer: the bytes read, or -1 with errno (EAGAIN when the
    // descriptor is non-blocking and nothing waits). Frames shorter than an Ethernet header are
    // dropped with a log line.
    int read(void* buffer, int capacity);
    // Held by senders that prepare a frame in a shared buffer.
    Mutex& getMutex() { return _mutex; }

private:
    void configureDescriptor();
    // What goes on the wire for a frame given to send; empty when the frame goes as it is.
    std::vector<uint8_t> retagged(const uint8_t* frame, int length) const;

    // Whether frames reach the wire: a simulated interface that is not wired has none.
    bool carriesFrames() const;

    int _descriptor = -1;
    bool _adopted = false;
    Mutex _mutex{"RawEthernetSocket"};
    std::unique_ptr<NetworkInterfaceConfiguration> _interface;
    // Set when bound to a VLAN interface.
    std::unique_ptr<VlanTag> _vlanTag;
};
