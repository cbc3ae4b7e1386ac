/*
 * Exchanges datagrams with liblo's oscsend and oscdump programs, skipping a test when its tool is
 * not installed. One test has oscsend deliver a message to a method on an ephemeral server and
 * checks the arguments the method collects. The other points NetworkSend at an oscdump process and
 * reads its printed line back through ChildProcess.
 */
#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerUnicast.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"
#include "osc/tests/ChildProcess.h"
#include "osc/tests/support/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// liblo's own command-line tools as the far end.
TEST(OscPeerTools, OscsendReachesAMethodWithItsArguments)
{
    if (!ChildProcess::available("oscsend"))
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    OscServerUnicast server(0);
    OscServerMethodCollection methods(server);
    server.setMethodCollection(&methods);
    std::vector<std::string> strings;
    std::vector<int32_t> ints;
    std::vector<bool> bools;
    methods.addChildServerMethod("/peer/test", [&](const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&) {
        for (int i = 0; i < message.GetNumStrings(); ++i)
            strings.push_back(message.GetString(i).ToString());
        for (int i = 0; i < message.GetNumInts(); ++i)
            ints.push_back(message.GetInt(i));
        for (int i = 0; i < message.GetNumBools(); ++i)
            bools.push_back(message.GetBool(i));
    });

    // In "sifTsFi" the T and F tags carry no data, so only five values follow. The handler
    // collects the two strings, the two ints and both booleans; the float 1.5 is not collected.
    ChildProcess oscsend({"oscsend", "127.0.0.1", std::to_string(server.getPort()), "/peer/test", "sifTsFi", "hello",
                          "42", "1.5", "with space", "-7"});
    // Waiting for oscsend to exit means its datagram has been sent before the server is polled.
    EXPECT_EQ(oscsend.waitFor(10.0), 0);
    ASSERT_TRUE(UdpTestPeer::readable(server.getSocket(), 5.0));
    EXPECT_EQ(server.pollEthernet(), 1);
    EXPECT_EQ(strings, (std::vector<std::string>{"hello", "with space"}));
    EXPECT_EQ(ints, (std::vector<int32_t>{42, -7}));
    EXPECT_EQ(bools, (std::vector<bool>{true, false}));
}

// Binds port 0 so the system picks an unused port, reads it back with getsockname, and closes the
// socket so oscdump can bind that port.
int freeUdpPort()
{
    int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    close(descriptor);
    return ntohs(address.sin_port);
}

TEST(OscPeerTools, OscdumpShowsWhatNetworkSendSends)
{
    if (!ChildProcess::available("oscdump"))
        GTEST_SKIP() << "oscdump (liblo-tools) is not installed";
    int port = freeUdpPort();
    ChildProcess oscdump({"oscdump", "-L", std::to_string(port)});
    OscServerUnicast server(0);
    WOscMessage message("/dump/test");
    message.Add("hello");
    message.Add(int32_t(42));
    message.Add(true);
    message.Add(false);
    OscNetAddressUdp destination(&server, "127.0.0.1", port);

    // oscdump gives no sign of being ready: send until a line shows, for at most ten seconds.
    const std::string expected = "/dump/test siTF \"hello\" 42 #T #F";
    std::string line;
    // At most 100 sends with a 0.1-second read each gives the ten-second limit. A line that does
    // not match is discarded, and the message is sent again.
    for (int attempt = 0; attempt < 100 && line.find(expected) == std::string::npos; ++attempt) {
        server.NetworkSend(message.GetBuffer(), message.GetBufferLen(), destination);
        line = oscdump.readLine(0.1);
    }
    EXPECT_NE(line.find(expected), std::string::npos) << "last line: " << line;
}

}  // namespace
