// The far ends for the namespace test. Run only inside private network namespaces:
//   net_peer receive <interface> <vlan id>
//     provides the VLAN interface, prints READY, then checks the next two frames on it: the
//     tunnel frame (142 bytes untagged) and the plain frame (60 bytes).
//   net_peer send <interface> <vlan id>
//     sends on the base interface a frame of another VLAN and an untagged frame (both must not
//     arrive), then on the VLAN interface a tagged tunnel frame (146 bytes) and a plain frame.
//   net_peer configure <interface> <address> <mask>
//     configures and brings up the interface, then prints what a new snapshot shows.
//   net_peer simulated <interface>
//     configures and adds VLAN 5 in test mode, then prints what the host shows.
#include "net/NetworkInterfaceConfigurations.h"
#include "net/RawEthernetSocket.h"
#include "net/SocketPoller.h"
#include "net/VlanTag.h"
#include "sim/SimulatedNetworkInterfaceBackend.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int payloadLength = 128;
using VlanAction = NetworkInterfaceConfiguration::VlanAction;

std::string dotted(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

// Provides the VLAN interface on the base interface and binds the socket to it.
void bindVlan(RawEthernetSocket& socket, const std::string& interface, int vlanId)
{
    NetworkInterfaceConfigurations snapshot(socket, false);
    NetworkInterfaceConfiguration* base = snapshot.findInterfaceFromName(interface);
    if (!base)
        throw std::runtime_error("no interface " + interface);
    std::string name = base->configureVlan(socket, vlanId, VlanAction::Add);
    NetworkInterfaceConfigurations withVlan(socket, false);
    NetworkInterfaceConfiguration* vlan = withVlan.findInterfaceFromName(name);
    if (!vlan)
        throw std::runtime_error("no interface " + name + " after adding it");
    vlan->bringUp(socket);
    socket.bindInterface(*vlan);
    printf("bound %s (%s)\n", name.c_str(), vlan->isUserSpaceVlan() ? "user space" : "kernel");
}

// Broadcast from the socket's interface; the EtherType field holds the given value.
std::vector<uint8_t> frameHeader(const RawEthernetSocket& socket, uint16_t typeOrLength)
{
    std::vector<uint8_t> frame(14, 0xff);
    memcpy(frame.data() + 6, socket.getInterface()->getHarwareAddress().data(), 6);
    frame[12] = uint8_t(typeOrLength >> 8);
    frame[13] = uint8_t(typeOrLength & 0xff);
    return frame;
}

// The tunnel frame before tagging: addresses, a 802.3 length and a payload counting from
// first.
std::vector<uint8_t> tunnelFrame(const RawEthernetSocket& socket, uint8_t first)
{
    std::vector<uint8_t> frame = frameHeader(socket, payloadLength);
    for (int i = 0; i < payloadLength; ++i)
        frame.push_back(uint8_t(first + i));
    return frame;
}

std::vector<uint8_t> plainFrame(const RawEthernetSocket& socket, uint8_t fill)
{
    std::vector<uint8_t> frame = frameHeader(socket, 0x88b5);
    frame.resize(60, fill);
    return frame;
}

void sendFrame(RawEthernetSocket& socket, const std::vector<uint8_t>& frame, const char* what)
{
    int sent = socket.send(frame.data(), int(frame.size()));
    printf("sent %s: %d of %zu bytes\n", what, sent, frame.size());
    if (sent != int(frame.size()))
        throw std::runtime_error(std::string("sending ") + what + " failed: " + strerror(errno));
}

int receive(const std::string& interface, int vlanId)
{
    RawEthernetSocket socket;
    bindVlan(socket, interface, vlanId);
    printf("READY\n");
    fflush(stdout);
    SocketPoller poller(10.0, nullptr);
    poller.addSocket(socket.getSocket());
    int failures = 0;
    struct Expected {
        const char* what;
        int length;
        uint8_t tail;
    };
    for (Expected expected : {Expected{"tunnel frame", 142, payloadLength - 1}, Expected{"plain frame", 60, 0x5a}}) {
        if (poller.poll() <= 0 || !(poller.returnedEvents(socket.getSocket()) & POLLIN)) {
            printf("no %s arrived\n", expected.what);
            return 1;
        }
        std::vector<uint8_t> buffer(1514, 0);
        int length = socket.read(buffer.data(), int(buffer.size()));
        bool untagged = !VlanTag::isTagged(buffer.data(), length);
        bool fromPeer = buffer[0] == 0xff && length == expected.length && buffer[size_t(length) - 1] == expected.tail;
        printf("received %s: %d bytes, %s, bytes 12-13 %02x %02x, %s\n", expected.what, length,
               untagged ? "untagged" : "TAGGED", buffer[12], buffer[13], fromPeer ? "as sent" : "NOT AS SENT");
        if (!untagged || !fromPeer)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}

int send(const std::string& interface, int vlanId)
{
    RawEthernetSocket base;
    NetworkInterfaceConfigurations snapshot(base, false);
    NetworkInterfaceConfiguration* found = snapshot.findInterfaceFromName(interface);
    if (!found)
        throw std::runtime_error("no interface " + interface);
    found->bringUp(base);
    base.bindInterface(*found);
    std::vector<uint8_t> otherPayload = tunnelFrame(base, 100);
    std::vector<uint8_t> otherVlan = VlanTag(vlanId + 1).insert(otherPayload.data(), int(otherPayload.size()));
    sendFrame(base, otherVlan, "frame of another VLAN");
    sendFrame(base, plainFrame(base, 0xa5), "untagged frame on the base");

    RawEthernetSocket vlan;
    bindVlan(vlan, interface, vlanId);
    std::vector<uint8_t> payload = tunnelFrame(vlan, 0);
    std::vector<uint8_t> tunnel = VlanTag(vlanId).insert(payload.data(), int(payload.size()));
    sendFrame(vlan, tunnel, "tagged tunnel frame");
    sendFrame(vlan, plainFrame(vlan, 0x5a), "plain frame on the VLAN");
    return 0;
}

int configure(const std::string& interface, const std::string& address, const std::string& mask)
{
    RawEthernetSocket socket;
    NetworkInterfaceConfigurations snapshot(socket, false);
    NetworkInterfaceConfiguration* found = snapshot.findInterfaceFromName(interface);
    if (!found)
        throw std::runtime_error("no interface " + interface);
    snapshot.configure(*found, address, mask);
    found->bringUp(socket);
    NetworkInterfaceConfigurations later(socket, false);
    NetworkInterfaceConfiguration* shown = later.findInterfaceFromName(interface);
    printf("%s address %s netmask %s %s\n", interface.c_str(), dotted(shown->getAddress()).c_str(),
           dotted(shown->getNetmask()).c_str(), shown->isUp() ? "up" : "down");
    return 0;
}

int simulated(const std::string& interface)
{
    RawEthernetSocket socket;
    NetworkInterfaceDescription description;
    description.name = interface;
    description.hardwareAddress = {0x02, 0, 0, 0, 0, 0x42};
    SimulatedNetworkInterfaceBackend::instance()->addInterface(description);
    NetworkInterfaceConfigurations simulated(socket, true);
    NetworkInterfaceConfiguration* found = simulated.findInterfaceFromName(interface);
    simulated.configure(*found, "10.9.9.9", "255.255.255.255");
    found->bringUp(socket);
    std::string vlan = found->configureVlan(socket, 5, VlanAction::Add);
    NetworkInterfaceConfigurations(socket, true).findInterfaceFromName(vlan)->bringUp(socket);

    NetworkInterfaceConfigurations host(socket, false);
    NetworkInterfaceConfiguration* real = host.findInterfaceFromName(interface);
    printf("host %s address %s %s\n", interface.c_str(), dotted(real->getAddress()).c_str(),
           real->isUp() ? "up" : "down");
    printf("host %s %s\n", vlan.c_str(), host.findInterfaceFromName(vlan) ? "present" : "absent");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "receive" && argc == 4)
            return receive(argv[2], atoi(argv[3]));
        if (mode == "send" && argc == 4)
            return send(argv[2], atoi(argv[3]));
        if (mode == "configure" && argc == 5)
            return configure(argv[2], argv[3], argv[4]);
        if (mode == "simulated" && argc == 3)
            return simulated(argv[2]);
    } catch (const std::exception& error) {
        fprintf(stderr, "net_peer: %s\n", error.what());
        return 1;
    }
    fprintf(stderr, "usage: net_peer receive|send <interface> <vlan id> | configure <interface> <address> <mask> | "
                    "simulated <interface>\n");
    return 2;
}
