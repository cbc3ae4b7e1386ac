#include "OscInformationHandlers.h"

#include "OscReply.h"
#include "OscServerMethodCollection.h"
#include "WOscMessage.h"

#include <functional>

using namespace std::placeholders;

const char* const OscInformationHandlers::longBuildString = "1.5.1";
const char* const OscInformationHandlers::oscVersionString = "0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4";

OscInformationHandlers::OscInformationHandlers(OscServerMethodCollection& methods)
{
    methods.addChildServerMethod("/info/version/software",
                                 std::bind(&OscInformationHandlers::applicationVersion, this, _1, _2, _3));
    methods.addChildServerMethod("/info/version/osc", std::bind(&OscInformationHandlers::oscVersion, this, _1, _2, _3));
}

void OscInformationHandlers::applicationVersion(const WOscMessage&, const WOscTimeTag&,
                                                const OscNetAddress& returnAddress)
{
    WOscMessage reply("/reply/info/version/software");
    reply.Add(longBuildString);
    OscReply::send(reply, returnAddress);
}

void OscInformationHandlers::oscVersion(const WOscMessage&, const WOscTimeTag&, const OscNetAddress& returnAddress)
{
    WOscMessage reply("/reply/info/version/osc");
    reply.Add(oscVersionString);
    OscReply::send(reply, returnAddress);
}
