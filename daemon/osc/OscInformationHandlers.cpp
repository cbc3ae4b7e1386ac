/*
 * Answers the software version and OSC interface version reads with fixed strings set here. The
 * constructor registers both handlers bound to this object; each ignores the request's arguments
 * and replies through OscReply to a fixed reply address from ControlProtocol rather than one built
 * from the request's address.
 */
#include "daemon/osc/OscInformationHandlers.h"

#include "daemon/osc/OscReply.h"
#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/WOscMessage.h"

#include <functional>

using namespace std::placeholders;

const char* const OscInformationHandlers::longBuildString = "1.5.1";
const char* const OscInformationHandlers::oscVersionString = "0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4";

OscInformationHandlers::OscInformationHandlers(OscServerMethodCollection& methods)
{
    methods.addChildServerMethod(ControlProtocol::softwareVersion,
                                 std::bind(&OscInformationHandlers::applicationVersion, this, _1, _2, _3));
    methods.addChildServerMethod(ControlProtocol::oscVersion, std::bind(&OscInformationHandlers::oscVersion, this, _1, _2, _3));
}

void OscInformationHandlers::applicationVersion(const WOscMessage&, const WOscTimeTag&,
                                                const OscNetAddress& returnAddress)
{
    WOscMessage reply = ControlProtocol::Version{longBuildString}.encode(ControlProtocol::replySoftwareVersion);
    OscReply::send(reply, returnAddress);
}

void OscInformationHandlers::oscVersion(const WOscMessage&, const WOscTimeTag&, const OscNetAddress& returnAddress)
{
    // The OSC version goes to its own reply address, separate from the software version's.
    WOscMessage reply = ControlProtocol::Version{oscVersionString}.encode(ControlProtocol::replyOscVersion);
    OscReply::send(reply, returnAddress);
}
