/*
 * A return address holding only the receiving server: its text is empty, and clone copies that
 * pointer.
 */
#include "osc/OscNetAddress.h"

OscNetAddress::OscNetAddress(OscServerUdpBase* server) : _server(server) {}

std::string OscNetAddress::toString() const
{
    return std::string();
}

std::unique_ptr<OscNetAddress> OscNetAddress::clone() const
{
    return std::make_unique<OscNetAddress>(*this);
}
