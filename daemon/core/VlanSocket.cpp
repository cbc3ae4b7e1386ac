/*
 * Keeps a raw Ethernet socket in non-blocking mode and sends from its one VlanPacket. Both
 * constructors call makeNonBlocking. send takes the source address from the bound interface just
 * before writing the header.
 */
#include "daemon/core/VlanSocket.h"

#include "net/NetworkInterfaceConfiguration.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

VlanSocket::VlanSocket() { makeNonBlocking(); }

VlanSocket::VlanSocket(int descriptor) : RawEthernetSocket(descriptor) { makeNonBlocking(); }

void VlanSocket::makeNonBlocking()
{
    int flags = fcntl(getSocket(), F_GETFL);
    if (flags < 0 || fcntl(getSocket(), F_SETFL, flags | O_NONBLOCK) < 0)
        throw std::runtime_error(std::string("Failed to set VlanSocket non-blocking. ") + strerror(errno));
}

int VlanSocket::send(const uint8_t destination[6], uint16_t length, uint16_t vlanId)
{
    const NetworkInterfaceConfiguration* interface = getInterface();
    if (!interface)
        throw std::runtime_error("VlanSocket::send A VlanSocket must be bound to an interface.");
    // Refused before setHeader, so a length that does not fit leaves the packet's header as it
    // was. The same length also goes into the tag's length field.
    if (length > _packet.getMaximumPayload())
        throw std::runtime_error("VlanSocket::send payload of " + std::to_string(length) + " bytes does not fit");
    auto source = interface->getHarwareAddress();
    _packet.setHeader(destination, source.data(), length, vlanId);
    // Only the header and the payload are sent, not the whole buffer; a 128-byte payload gives 146
    // bytes.
    return RawEthernetSocket::send(_packet.getRawData(), VlanPacket::_payloadOffset + length);
}
