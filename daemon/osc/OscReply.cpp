/*
 * Sends an encoded OSC message back through the UDP server recorded in the return address, doing
 * nothing when none is recorded.
 */
#include "daemon/osc/OscReply.h"

#include "osc/OscNetAddress.h"
#include "osc/OscServerUdpBase.h"
#include "osc/WOscMessage.h"

void OscReply::send(const WOscMessage& reply, const OscNetAddress& returnAddress)
{
    OscServerUdpBase* server = returnAddress.getServer();
    if (!server)
        return;
    server->NetworkSend(reply.GetBuffer(), reply.GetBufferLen(), &returnAddress);
}
