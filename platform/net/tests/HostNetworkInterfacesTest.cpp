/*
 * Compares a host-mode snapshot with what the system reports for its interfaces, without changing
 * anything. The interface count and the loopback index are checked against if_nameindex and
 * if_nametoindex.
 */
#include "net/NetworkInterfaceConfigurations.h"
#include "net/RawEthernetSocket.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads the host's interfaces, changing nothing.
TEST(HostNetworkInterfaces, TheSnapshotShowsTheLoopbackInterfaceAsTheSystemDoes)
{
    std::unique_ptr<RawEthernetSocket> socket;
    try {
        socket = std::make_unique<RawEthernetSocket>();
    } catch (const std::runtime_error& error) {
        // Opening the raw socket may fail, for example without the needed privilege; the test then
        // skips instead of failing.
        GTEST_SKIP() << error.what();
    }
    NetworkInterfaceConfigurations host(*socket, false);
    EXPECT_FALSE(host.isTestMode());
    NetworkInterfaceConfiguration* loopback = host.findInterfaceFromName("lo");
    ASSERT_NE(loopback, nullptr);
    EXPECT_FALSE(loopback->isSimulated());
    EXPECT_EQ(loopback->getIndex(), int(if_nametoindex("lo")));
    // The if_nameindex list ends with an entry whose index is 0, and must be freed with
    // if_freenameindex.
    EXPECT_EQ(host.getInterfaces().size(), [] {
        size_t count = 0;
        struct if_nameindex* names = if_nameindex();
        for (struct if_nameindex* entry = names; entry->if_index != 0; ++entry)
            ++count;
        if_freenameindex(names);
        return count;
    }());
    // The loopback address and 8-bit mask are only expected while lo is up.
    if (loopback->isUp()) {
        EXPECT_EQ(loopback->getAddress().s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(loopback->getNetmask().s_addr, htonl(0xff000000));
    }
    EXPECT_EQ(host.findInterfaceFromName("zentar-none0"), nullptr);
}

}  // namespace
