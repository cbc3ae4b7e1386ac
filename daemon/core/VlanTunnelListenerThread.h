#pragma once

#include "framework/Thread.h"

class AesSignellingPacketReceiver;
class CpuEthernetInterface;
class Event;
class VlanSocket;

// Waits on the AES signalling tunnel's socket and hands every signalling frame (exactly
// _signallingFrameLength bytes: addresses, length, the 128-byte packet) to the receiver; other
// frames are logged and dropped. It also waits on its own event descriptor, so that abortThread
// stops it at once rather than at the end of the poller's one-second time-out.
//
// Use: after CpuEthernetInterface::configuringVlanInterfaces has bound the tunnel socket,
// construct it and start() it; stop it with abortThread() and wait() (the daemon's
// Threads::abortAll and timedWaitAll do both), before the interface is unconfigured. The
// destructor stops it too.
class VlanTunnelListenerThread : public Thread {
public:
    static constexpr int _signallingFrameLength = 142;
    static constexpr int _signallingPacketLength = 128;
    static constexpr int _readBufferLength = 1514;

    VlanTunnelListenerThread(CpuEthernetInterface& cpuEthernetInterface, AesSignellingPacketReceiver& receiver);
    ~VlanTunnelListenerThread() override;

protected:
    void run() override;
    void abort() override;
    void processEvent(const Event* event) override;

private:
    void listen();
    // Reads one frame and passes it on or drops it.
    void receiveFrame(VlanSocket& socket, int vlanId, int pollStatus);

    CpuEthernetInterface& _cpuEthernetInterface;
    AesSignellingPacketReceiver& _receiver;
};
