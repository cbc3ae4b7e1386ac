// One unit's end of the AES signalling tunnel, for the system test with the scripted partner: a
// test-mode CPU interface (its eth0 wired by ZENTAR_SIM_ETH0), the signalling VLAN's interface,
// the listener printing each frame it hands on, and a number of signalling frames sent.
//   tunnel_peer <etc directory> <frames to send> <frames to wait for>
// Prints "READY ..." once listening, one "received ..." line per frame, "done received N".

#include "daemon/core/AesSignellingPacketReceiver.h"
#include "daemon/core/CpuEthernetInterface.h"
#include "daemon/core/VlanTunnelListenerThread.h"
#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "switch/SwitchManager.h"
#include "switch/Vlan.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Counts and prints each frame the listener thread hands on; waitFor lets the main thread block
// until enough have arrived. The mutex guards both the count and standard output.
class PrintingReceiver : public AesSignellingPacketReceiver {
public:
    void generateAesSignellingPacketReceivedEvent(const unsigned char* frame, unsigned length) override
    {
        uint32_t sequence;
        // Bytes 12 and 13 are printed big-endian as the length field and the four bytes from 14 as
        // the sequence, in host byte order as run copies it into its own frames; memcpy avoids an
        // unaligned read.
        std::memcpy(&sequence, frame + 14, sizeof(sequence));  // the packet's own order
        std::lock_guard<std::mutex> lock(_mutex);
        std::printf("received %u bytes length field %d sequence %u\n", length, frame[12] << 8 | frame[13],
                    static_cast<unsigned>(sequence));
        std::fflush(stdout);
        ++_received;
        // Wakes waitFor, which re-checks the count under the same mutex.
        _changed.notify_all();
    }
    unsigned waitFor(unsigned count, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // The predicate makes spurious wake-ups harmless and returns at once if count was already
        // reached; after the limit the smaller count is returned.
        _changed.wait_for(lock, limit, [&] { return _received >= count; });
        return _received;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    unsigned _received = 0;
};

std::string hex(const std::array<uint8_t, 6>& address)
{
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    return text;
}

int run(const char* etc, unsigned toSend, unsigned toReceive)
{
    // Its log (the listener's notices) on standard error.
    char name[] = "tunnel_peer";
    char foreground[] = "--foreground";
    char on[] = "on";
    // The argc of 3 passed below leaves out the trailing null; the arrays are writable because
    // argv is char*.
    char* argv[] = {name, foreground, on, nullptr};
    ThreadedApplication application(3, argv, "tunnel_peer");
    application.initialise();
    Xml routing("routing.xml", "routing.xsd");
    if (!routing.validate(etc)) {
        std::fprintf(stderr, "routing.xml in %s is not valid\n", etc);
        return 1;
    }
    SwitchManager switchManager(application, routing, true, true);
    CpuEthernetInterface interface(switchManager);
    EthernetInterfaceConfiguration eth0;
    eth0.setInterfaceName("eth0");
    eth0._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation::manual;
    inet_pton(AF_INET, "192.168.0.1", &eth0._ipAddress);
    eth0._networkMaskLength = 24;
    interface.setupNetworking(eth0);
    interface.configuringVlanInterfaces();

    PrintingReceiver receiver;
    VlanTunnelListenerThread listener(interface, receiver);
    listener.start();
    VlanSocket& socket = *interface.getVlanTunnelSocket();
    const NetworkInterfaceConfiguration& bound = *socket.getInterface();
    const uint16_t vlanId = static_cast<uint16_t>(interface.getAesSignellingVlan()->getId());
    // READY is printed only after the listener has started, so a partner waiting for it does not
    // send before this end is listening.
    std::printf("READY vlan %u interface %s wired %s address %s\n", vlanId, bound.getName().c_str(),
                bound.getWiredTo().c_str(), hex(bound.getHarwareAddress()).c_str());
    std::fflush(stdout);

    const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    for (uint32_t sequence = 0; sequence < toSend; ++sequence) {
        // A zeroed 128-byte payload whose first four bytes carry the sequence in host byte order.
        uint8_t packet[128] = {};
        std::memcpy(packet, &sequence, sizeof(sequence));
        // The socket's mutex is held from filling its packet buffer until the send, so no other
        // holder of that mutex can change the buffer in between.
        MutexLock lock(socket.getMutex());
        socket.getPacket().setVlanData(packet, sizeof(packet));
        // 146 is the 128-byte payload plus 14 bytes of Ethernet header and 4 of VLAN tag; any
        // other result is reported and the loop goes on.
        if (socket.send(broadcast, sizeof(packet), vlanId) != 146)
            std::printf("send failed: %s\n", std::strerror(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    unsigned received = receiver.waitFor(toReceive, std::chrono::seconds(30));
    listener.stopAndWait();
    std::printf("done received %u\n", received);
    // Success needs at least toReceive frames: waiting for 5 and getting 7 exits 0, getting 4
    // within the 30 s exits 1.
    return received >= toReceive ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Usage errors exit 2, apart from the 1 of a failed run or an exception; atoi gives 0 for text
    // that is not a number, so such a count sends or waits for nothing.
    if (argc != 4) {
        std::fprintf(stderr, "usage: tunnel_peer <etc directory> <frames to send> <frames to wait for>\n");
        return 2;
    }
    try {
        return run(argv[1], static_cast<unsigned>(std::atoi(argv[2])), static_cast<unsigned>(std::atoi(argv[3])));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tunnel_peer: %s\n", error.what());
        return 1;
    }
}
