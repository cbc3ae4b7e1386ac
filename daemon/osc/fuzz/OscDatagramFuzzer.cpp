// One datagram to the daemon's control server: decoded by the server, dispatched to the daemon's
// handlers, answered. The return address is not a UDP one, so the answers are built but never
// sent; the configuration manager is the unit tests' fake, so a set changes nothing on the host.
#include "daemon/osc/ZentarOscHandlers.h"
#include "daemon/osc/tests/FakeConfigurationManager.h"
#include "daemon/osc/tests/TestApplication.h"
#include "framework/SystemLoggerSingleton.h"
#include "osc/OscNetAddress.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerUnicast.h"

#include <sched.h>

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>

namespace {

struct ControlServer {
    ControlServer()
    {
        server.setMethodCollection(&methods);
        EthernetInterfaceConfiguration ethernet;
        ethernet.setInterfaceName("eth0");
        inet_pton(AF_INET, "192.168.0.1", &ethernet._ipAddress);
        ethernet._networkMaskLength = 24;
        manager.store(ethernet);
    }

    TestApplication application;
    FakeConfigurationManager manager{application};
    OscServerUnicast server{0};
    OscServerMethodCollection methods{server};
    ZentarOscHandlers handlers{methods, manager};
};

ControlServer* control = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The server's socket, on an ephemeral port, in a network namespace of its own where one can
    // be had; nothing is ever sent from it.
    if (unshare(CLONE_NEWNET) != 0)
        unshare(CLONE_NEWUSER | CLONE_NEWNET);
    control = new ControlServer;
    SystemLoggerSingleton::Instance().setForeground(true);
    SystemLoggerSingleton::Instance().setThreshold(SystemLogInterface::Critical);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const OscNetAddress nowhere(&control->server);
    control->server.NetworkReceive(reinterpret_cast<const char*>(data), static_cast<int>(size), nowhere);
    // The fake keeps every set; only the last input's matter.
    control->manager.clear();
    return 0;
}
