// A peer for the multicast test, run in a private network namespace:
//   osc_peer listen <interface address> <group> <port> <name>
//     joins the group, answers one "/whoIsThere" (reply address, reply port) with
//     "/reply/whoIsThere" <name> sent from the group socket, and prints what it received.
//   osc_peer discover <interface address> <group> <port> <replies>
//     sends "/whoIsThere" with its own reply address and port to the group and prints every
//     "/reply/whoIsThere" until <replies> have come.
// Each gives up after ten seconds (exit status 1).
#include "osc/ControlProtocol.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerMulticast.h"
#include "osc/OscServerUnicast.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Serves the server until done() or ten seconds have passed.
bool serveUntil(OscServerUdpBase& server, const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{server.getSocket(), POLLIN, 0};
        if (poll(&entry, 1, int(left.count())) == 1)
            server.pollEthernet();
    }
    return true;
}

int listen(const std::string& interface, const std::string& group, int port, const std::string& name)
{
    OscServerMulticast server(interface, group, port);
    OscServerMethodCollection methods(server);
    server.setMethodCollection(&methods);
    bool answered = false;
    methods.addChildServerMethod(ControlProtocol::whoIsThere, [&](const WOscMessage& message, const WOscTimeTag&,
                                                    const OscNetAddress& from) {
        std::string address = message.GetString(0).ToString();
        int replyPort = message.GetInt(0);
        printf("received /whoIsThere %s %d from %s\n", address.c_str(), replyPort, from.toString().c_str());
        WOscMessage reply(ControlProtocol::replyWhoIsThere);
        reply.Add(name);
        server.NetworkSend(reply.GetBuffer(), reply.GetBufferLen(), OscNetAddressUdp(&server, address, replyPort));
        answered = true;
    });
    printf("READY\n");
    fflush(stdout);
    bool done = serveUntil(server, [&] { return answered; });
    fflush(stdout);
    return done ? 0 : 1;
}

int discover(const std::string& interface, const std::string& group, int port, int replies)
{
    OscServerUnicast replyServer(0);
    OscServerMethodCollection methods(replyServer);
    replyServer.setMethodCollection(&methods);
    int received = 0;
    methods.addChildServerMethod(ControlProtocol::replyWhoIsThere,
                                 [&](const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&) {
                                     printf("reply %s\n", message.GetString(0).GetBuffer());
                                     ++received;
                                 });
    OscServerMulticast groupServer(interface, group, port);
    const WOscMessage request =
        ControlProtocol::WhoIsThere{interface, int32_t(replyServer.getPort()), ControlProtocol::clientVersion}.encode();
    groupServer.NetworkSend(request.GetBuffer(), request.GetBufferLen(), OscNetAddressUdp(&groupServer, group, port));
    bool done = serveUntil(replyServer, [&] { return received >= replies; });
    fflush(stdout);
    return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "listen" && argc == 6)
            return listen(argv[2], argv[3], atoi(argv[4]), argv[5]);
        if (mode == "discover" && argc == 6)
            return discover(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
    } catch (const std::exception& error) {
        fprintf(stderr, "osc_peer: %s\n", error.what());
        return 1;
    }
    fprintf(stderr, "usage: osc_peer listen|discover <interface address> <group> <port> <name|replies>\n");
    return 2;
}
