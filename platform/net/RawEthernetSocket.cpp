/*
 * Wraps a Linux packet socket that, once bound to one interface, sends and receives whole Ethernet
 * frames on it. Binding stores a copy of the interface and, for a VLAN, a VlanTag, and send and
 * read both consult these. On send, this VLAN's tag may be inserted or removed. On read, a
 * user-space VLAN's frames are first selected in the kernel by a BPF filter and then untagged by
 * VlanTag. A simulated interface that is not wired binds nothing, and send drops its frames while
 * reporting success.
 */
#include "net/RawEthernetSocket.h"

#include "framework/SystemLoggerSingleton.h"
#include "net/NetworkInterfaceConfiguration.h"
#include "net/NetworkInterfaceConfigurations.h"
#include "net/VlanTag.h"

#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {
std::string systemError(const std::string& what)
{
    return what + ": " + strerror(errno);
}

// Lets only frames of one VLAN into the socket, whether the kernel took the tag out of the
// frame (ancillary data) or left it in.
void attachVlanFilter(int descriptor, int vlanId)
{
    // The ancillary offsets are negative numbers in an unsigned field.
    const uint32_t tagPresent = static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_VLAN_TAG_PRESENT);
    const uint32_t tagControl = static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_VLAN_TAG);
    // If the kernel reports a stripped tag, the VLAN id comes from the ancillary tag control word.
    // Otherwise the frame must carry the tag protocol identifier at byte 12, and the id is read
    // from the tag control field at byte 14. Either way the low 12 bits are compared with vlanId,
    // so a control word of 0x2064 matches id 100. A match returns a nonzero length that keeps up
    // to 0x40000 bytes; anything else returns 0 and drops the frame. Jump offsets count
    // instructions after the jump, so the unconditional jump over three lands on the AND.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, tagPresent),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 2, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, tagControl),
        BPF_JUMP(BPF_JMP | BPF_JA, 3, 0, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, VlanTag::_tagProtocolIdentifier, 0, 4),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 14),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0fff),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(vlanId), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
    if (setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) != 0)
        throw std::runtime_error(systemError("RawEthernetSocket::bindInterface cannot filter VLAN " +
                                             std::to_string(vlanId)));
}

void detachFilter(int descriptor)
{
    int unused = 0;
    // The result is ignored, so detaching from a socket that has no filter is not an error.
    setsockopt(descriptor, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof(unused));
}
}  // namespace

RawEthernetSocket::RawEthernetSocket()
{
    // Protocol 0: nothing is queued before bindInterface says what to receive.
    _descriptor = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (_descriptor < 0)
        throw std::runtime_error(systemError("RawEthernetSocket::RawEthernetSocket cannot open a packet socket"));
    configureDescriptor();
}

RawEthernetSocket::RawEthernetSocket(int descriptor) : _descriptor(descriptor), _adopted(true)
{
    if (descriptor < 0)
        throw std::runtime_error("RawEthernetSocket::RawEthernetSocket no descriptor to take over");
    configureDescriptor();
}

RawEthernetSocket::~RawEthernetSocket()
{
    // The descriptor is closed even when it was adopted, so this object owns any descriptor handed
    // to it.
    close(_descriptor);
}

void RawEthernetSocket::configureDescriptor()
{
    // Both fail harmlessly on descriptors that are not packet sockets.
    int on = 1;
    // Where the kernel took a VLAN tag out of a frame, it says so here.
    setsockopt(_descriptor, SOL_PACKET, PACKET_AUXDATA, &on, sizeof(on));
    // Older kernels lack it; read() skips outgoing frames itself.
    setsockopt(_descriptor, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof(on));
}

void RawEthernetSocket::bindInterface(const std::string& name)
{
    // The lookup uses a non-test-mode snapshot taken through this same socket. The other overload
    // copies the entry, so the snapshot can be discarded on return.
    NetworkInterfaceConfigurations host(*this, false);
    NetworkInterfaceConfiguration* interface = host.findInterfaceFromName(name);
    if (!interface)
        throw std::runtime_error("RawEthernetSocket::bindInterface interface \"" + name + "\" not found");
    bindInterface(*interface);
}

void RawEthernetSocket::bindInterface(const NetworkInterfaceConfiguration& interface)
{
    // The tag is built before binding but stored only after binding succeeds, so a failed bind
    // throws with the previous interface and tag still in place.
    std::unique_ptr<VlanTag> tag;
    if (interface.isVlan())
        tag = std::make_unique<VlanTag>(interface.getVlanId());
    if (interface.isSimulated() && !interface.isWired()) {
        SystemLoggerSingleton::Instance().debug(
            2, "RawEthernetSocket::bindInterface %s is simulated: no frame is sent or received\n",
            interface.getName().c_str());
    } else if (_adopted) {
        SystemLoggerSingleton::Instance().debug(
            2, "RawEthernetSocket::bindInterface %s: the adopted descriptor is the wire\n",
            interface.getName().c_str());
    } else {
        // A user-space VLAN is bound on its base interface, whose index its description holds, so
        // only frames of its own VLAN may reach the socket. Any other binding removes a filter
        // that an earlier binding may have attached.
        if (interface.isUserSpaceVlan())
            attachVlanFilter(_descriptor, interface.getVlanId());
        else
            detachFilter(_descriptor);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        // ETH_P_ALL starts reception of every protocol, which the constructor's protocol 0 left
        // off.
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = interface.getIndex();
        if (bind(_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error(
                systemError("RawEthernetSocket::bindInterface cannot bind to \"" + interface.getName() + "\""));
    }
    _interface = std::make_unique<NetworkInterfaceConfiguration>(interface);
    _vlanTag = std::move(tag);
}

int RawEthernetSocket::send(const void* frame, int length)
{
    if (!frame || length < _ethernetHeaderLength) {
        SystemLoggerSingleton::Instance().notice(
            "RawEthernetSocket::send refused a %d-byte frame, shorter than an Ethernet header\n", length);
        errno = EINVAL;
        return -1;
    }
    if (!_interface) {
        SystemLoggerSingleton::Instance().error("RawEthernetSocket::send the socket is not bound to an interface\n");
        errno = ENOTCONN;
        return -1;
    }
    if (!carriesFrames()) {
        SystemLoggerSingleton::Instance().debug(4, "RawEthernetSocket::send %s is simulated: %d-byte frame dropped\n",
                                                _interface->getName().c_str(), length);
        // A dropped frame still reports full success, so callers behave the same with or without a
        // wire.
        return length;
    }
    std::vector<uint8_t> adjusted = retagged(static_cast<const uint8_t*>(frame), length);
    const void* out = adjusted.empty() ? frame : adjusted.data();
    size_t size = adjusted.empty() ? static_cast<size_t>(length) : adjusted.size();
    ssize_t sent;
    do {
        sent = ::send(_descriptor, out, size, 0);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return -1;
    // A partial send counts as a failure. Success returns the caller's length, not the size on the
    // wire, which differs when a tag was inserted or removed.
    if (static_cast<size_t>(sent) != size) {
        errno = EMSGSIZE;
        return -1;
    }
    return length;
}

bool RawEthernetSocket::carriesFrames() const
{
    return _interface && (!_interface->isSimulated() || _interface->isWired());
}

std::vector<uint8_t> RawEthernetSocket::retagged(const uint8_t* frame, int length) const
{
    if (!_vlanTag)
        return {};
    bool tagged = VlanTag::isTagged(frame, length);
    // For a user-space VLAN, this process does the tagging: an untagged frame gets the tag, and a
    // tagged frame goes unchanged even if its id differs.
    if (_interface->isUserSpaceVlan())
        return tagged ? std::vector<uint8_t>() : _vlanTag->insert(frame, length);
    // A kernel VLAN interface tags every frame itself.
    if (tagged && VlanTag::vlanIdOf(frame) == _vlanTag->getVlanId())
        return VlanTag::remove(frame, length);
    return {};
}

int RawEthernetSocket::read(void* buffer, int capacity)
{
    if (!buffer || capacity <= 0) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        sockaddr_ll from{};
        // The buffer has room for exactly one auxiliary-data message, aligned as cmsghdr requires.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
        iovec data{buffer, static_cast<size_t>(capacity)};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t length = recvmsg(_descriptor, &message, 0);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Outgoing frames are skipped here for kernels where PACKET_IGNORE_OUTGOING did not take
        // effect. The length check confirms that sll_pkttype was filled in before it is trusted.
        if (message.msg_namelen >= offsetof(sockaddr_ll, sll_pkttype) + sizeof(from.sll_pkttype) &&
            from.sll_family == AF_PACKET && from.sll_pkttype == PACKET_OUTGOING)
            continue;
        if (length < _ethernetHeaderLength) {
            SystemLoggerSingleton::Instance().notice(
                "RawEthernetSocket::read dropped a %d-byte frame, shorter than an Ethernet header\n",
                static_cast<int>(length));
            continue;
        }
        // Only a user-space VLAN needs untagging here; every other frame is returned as received.
        if (!_vlanTag || !_interface->isUserSpaceVlan())
            return static_cast<int>(length);
        bool tagStripped = false;
        uint16_t strippedTci = 0;
        for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
            if (entry->cmsg_level != SOL_PACKET || entry->cmsg_type != PACKET_AUXDATA)
                continue;
            tpacket_auxdata auxiliary;
            memcpy(&auxiliary, CMSG_DATA(entry), sizeof(auxiliary));
            // If several auxiliary entries appear, the last one decides.
            tagStripped = (auxiliary.tp_status & TP_STATUS_VLAN_VALID) != 0;
            strippedTci = auxiliary.tp_vlan_tci;
        }
        int untagged = _vlanTag->acceptReceived(static_cast<uint8_t*>(buffer), static_cast<int>(length), tagStripped,
                                                strippedTci);
        // A negative result rejects the frame, and the loop waits for the next one.
        if (untagged >= 0)
            return untagged;
    }
}
