#include "OscReply.h"

#include "OscNetAddress.h"
#include "OscServerUdpBase.h"
#include "WOscMessage.h"

void OscReply::send(const WOscMessage& reply, const OscNetAddress& returnAddress)
{
    OscServerUdpBase* server = returnAddress.getServer();
    if (!server)
        return;
    server->NetworkSend(reply.GetBuffer(), reply.GetBufferLen(), &returnAddress);
}
