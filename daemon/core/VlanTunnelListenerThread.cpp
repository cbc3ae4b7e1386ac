/*
 * Runs a thread that waits on the interface's socket poller and reads the tunnel socket whenever
 * the poller reports events on it. The thread adds its own event descriptor to the poller, so that
 * abortThread can wake it. run brackets listen with adding and removing that descriptor, and it
 * logs whatever exception ends the loop. receiveFrame passes frames of the signalling length to
 * the receiver and logs every other frame.
 */
#include "daemon/core/VlanTunnelListenerThread.h"

#include "daemon/core/AesSignellingPacketReceiver.h"
#include "daemon/core/CpuEthernetInterface.h"
#include "framework/Event.h"
#include "framework/ThreadedApplication.h"
#include "switch/Vlan.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

VlanTunnelListenerThread::VlanTunnelListenerThread(CpuEthernetInterface& cpuEthernetInterface,
                                                   AesSignellingPacketReceiver& receiver)
    : Thread(cpuEthernetInterface.getApplication().getThreads(), "VlanTunnelListenerThread"),
      _cpuEthernetInterface(cpuEthernetInterface), _receiver(receiver)
{
}

// The thread is stopped before its references to the interface and the receiver go out of use.
VlanTunnelListenerThread::~VlanTunnelListenerThread() { stopAndWait(); }

void VlanTunnelListenerThread::run()
{
    ThreadedApplication& application = _cpuEthernetInterface.getApplication();
    application.debug(0, "VlanTunnelListenerThread::run [%08x]\n", static_cast<unsigned>(getThreadId()));
    SocketPoller& poller = _cpuEthernetInterface.getSocketPoller();
    // Added before listen, so that an abort posted from now on wakes the poll at once.
    poller.addSocket(getEventDescriptor());
    try {
        listen();
    } catch (const std::exception& error) {
        application.debug(0, "VlanTunnelListenerThread::run [%08x] caught %s\n", static_cast<unsigned>(getThreadId()),
                          error.what());
    }
    // Reached on both a normal and an exceptional end of listen, because the catch above swallows
    // the exception.
    poller.removeSocket(getEventDescriptor());
    exitThread();
}

void VlanTunnelListenerThread::listen()
{
    ThreadedApplication& application = _cpuEthernetInterface.getApplication();
    SocketPoller& poller = _cpuEthernetInterface.getSocketPoller();
    // Kept by the interface from its first set-up until it is unconfigured, which waits for us.
    VlanSocket* socket = _cpuEthernetInterface.getVlanTunnelSocket();
    const Vlan* vlan = _cpuEthernetInterface.getAesSignellingVlan();
    // The socket and the VLAN are looked up once and then used for the whole loop. A missing one
    // ends the thread before it polls.
    if (!socket || !socket->getInterface() || !vlan)
        throw std::runtime_error("VlanTunnelListenerThread::run the tunnel socket is not bound");
    const int tunnel = socket->getSocket();
    const int vlanId = static_cast<int>(vlan->getId());

    // Abort is tested before the poll and again after it, so an abort seen on either side ends the
    // loop without reading a frame.
    while (!isAborted()) {
        checkForEvents();
        if (isAborted())
            break;
        int status = poller.poll();
        if (status != 0)
            application.debug(4, "VlanTunnelListenerThread::run Poll status = %d\n", status);
        if (status < 0) {
            // A signal outside the poller's mask: not an error of the socket.
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("VlanTunnelListenerThread: Error polling socket. ") + strerror(errno));
        }
        if (status == 0) {
            application.debug(4, "VlanTunnelListenerThread: poll timeout \n");
            continue;
        }
        // Cleared before the queue is read, so that an event posted meanwhile wakes the next poll.
        if (poller.returnedEvents(getEventDescriptor()))
            clearEventDescriptor();
        if (isAborted())
            break;
        short events = poller.returnedEvents(tunnel);
        // POLLNVAL means the descriptor is no longer open, so every read would fail. Ending the
        // loop here keeps it from spinning.
        if (events & POLLNVAL)
            throw std::runtime_error("VlanTunnelListenerThread::run the tunnel socket was closed");
        // Any other event, POLLERR or POLLHUP included, leads to a read. When that read fails it
        // is logged as an unexpected packet.
        if (events)
            receiveFrame(*socket, vlanId, status);
    }
}

void VlanTunnelListenerThread::receiveFrame(VlanSocket& socket, int vlanId, int pollStatus)
{
    ThreadedApplication& application = _cpuEthernetInterface.getApplication();
    // A zeroed buffer is made for each read, sized at 1514 bytes.
    std::vector<unsigned char> buffer(_readBufferLength, 0);
    int length = socket.read(buffer.data(), _readBufferLength);
    application.debug(4, "VlanTunnelListenerThread::run Read status %d\n", length);
    // Woken for nothing: another reader took the frame, or it was one the socket drops itself.
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    // Only a frame of exactly the signalling length whose length field says so: a larger field
    // would send the receiver past the end of the frame.
    const int lengthField = length >= 14 ? (buffer[12] << 8 | buffer[13]) : -1;
    // A 142-byte read with bytes 12 and 13 equal to 0x00 0x80 gives lengthField 128 and is passed
    // on. A 142-byte read with 0x00 0x90 is dropped, and so is a failed read, whose length of -1
    // matches neither test.
    if (length == _signallingFrameLength && lengthField == _signallingPacketLength) {
        application.debug(4, "VlanTunnelListenerThread::run Packet recieved\n");
        // Exactly 142 bytes are passed, and all of them lie inside the data just read.
        _receiver.generateAesSignellingPacketReceivedEvent(buffer.data(), _signallingFrameLength);
        return;
    }
    application.notice("VlanTunnelListenerThread::run unexpected packet on vlan %d ,poll status %d dataLength %d \n",
                       vlanId, pollStatus, length);
}

// Events only get logged here; stopping relies on isAborted in the loop.
void VlanTunnelListenerThread::processEvent(const Event* event)
{
    _cpuEthernetInterface.getApplication().debug(0, "VlanTunnelListenerThread(%s)::processEvent(%d:%d)\n",
                                                 getName().c_str(), event->getType(), event->getId());
}

void VlanTunnelListenerThread::abort()
{
    // Only logs. The loop sees the abort through isAborted, and its event descriptor wakes the
    // poll.
    _cpuEthernetInterface.getApplication().notice("VlanTunnelListenerThread::abort\n");
}
