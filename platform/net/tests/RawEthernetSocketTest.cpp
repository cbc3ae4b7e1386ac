/*
 * Tests RawEthernetSocket reading and sending through one end of a Unix datagram pair, and binding
 * it to a simulated interface. It covers dropping frames shorter than the 14-byte Ethernet header,
 * errno on failure, refusing to send while unbound, and confirming that sends to a simulated
 * interface reach no descriptor. The last test opens a real packet socket and is skipped where
 * that fails.
 */
#include "framework/LogCapture.h"
#include "net/NetworkInterfaceConfigurations.h"
#include "net/RawEthernetSocket.h"
#include "sim/SimulatedNetworkInterfaceBackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// A frame-preserving pair of descriptors: one end is handed to the socket under test.
class AdoptedSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        // Datagram sockets keep message boundaries, so each send arrives as one frame of that
        // exact length.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
        // Non-blocking, so reading with nothing waiting returns at once with EAGAIN instead of
        // hanging the test.
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        _socket = std::make_unique<RawEthernetSocket>(ends[0]);
        _far = ends[1];
    }
    // Only the far end is closed here; the adopted end was handed to the socket under test.
    void TearDown() override { close(_far); }
    void deliver(size_t length, uint8_t fill)
    {
        std::vector<uint8_t> frame(length, fill);
        ASSERT_EQ(::send(_far, frame.data(), frame.size(), 0), ssize_t(length));
    }

    std::unique_ptr<RawEthernetSocket> _socket;
    int _far = -1;
};

TEST_F(AdoptedSocket, FramesShorterThanAnEthernetHeaderAreDroppedWithALogLine)
{
    LogCapture log;
    deliver(13, 0x11);
    // The 13-byte frame is dropped and the same read goes on to return the 60-byte one; its fill
    // byte 0x22 proves which frame arrived.
    deliver(60, 0x22);
    std::vector<uint8_t> buffer(1514);
    EXPECT_EQ(_socket->read(buffer.data(), int(buffer.size())), 60);
    EXPECT_EQ(buffer[0], 0x22);
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice,
                             "RawEthernetSocket::read dropped a 13-byte frame, shorter than an Ethernet header\n"));
}

TEST_F(AdoptedSocket, AFrameOfExactlyAHeaderIsKept)
{
    // The limit is inclusive: exactly 14 bytes is a whole header and is kept.
    deliver(14, 0x33);
    std::vector<uint8_t> buffer(1514);
    EXPECT_EQ(_socket->read(buffer.data(), int(buffer.size())), 14);
}

TEST_F(AdoptedSocket, ReadingWithNothingWaitingOnANonBlockingSocketFails)
{
    std::vector<uint8_t> buffer(1514);
    EXPECT_EQ(_socket->read(buffer.data(), int(buffer.size())), -1);
    EXPECT_EQ(errno, EAGAIN);
    // A null buffer fails with EINVAL.
    EXPECT_EQ(_socket->read(nullptr, 10), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(AdoptedSocket, AnUnboundSocketSendsNothing)
{
    LogCapture log;
    std::vector<uint8_t> frame(60, 0x44);
    EXPECT_EQ(_socket->getInterface(), nullptr);
    EXPECT_EQ(_socket->send(frame.data(), int(frame.size())), -1);
    EXPECT_EQ(errno, ENOTCONN);
    EXPECT_TRUE(log.contains(SystemLogInterface::Error, "RawEthernetSocket::send the socket is not bound to an interface\n"));
    // The length check gives EINVAL and its own log line, even though the socket is still unbound.
    EXPECT_EQ(_socket->send(frame.data(), 13), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice,
                             "RawEthernetSocket::send refused a 13-byte frame, shorter than an Ethernet header\n"));
    char nothing;
    // recv failing with nothing to read shows that neither send put a frame on the pair.
    EXPECT_EQ(recv(_far, &nothing, 1, MSG_DONTWAIT), -1) << "a frame reached the far end";
}

TEST_F(AdoptedSocket, ASimulatedInterfaceIsBoundWithoutTouchingTheHost)
{
    SimulatedNetworkInterfaceBackend::instance()->reset();
    NetworkInterfaceConfigurations simulated(*_socket, true);
    NetworkInterfaceConfiguration* eth0 = simulated.findInterfaceFromName("eth0");
    ASSERT_NE(eth0, nullptr);
    // Binding to a simulated interface uses the snapshot's description; no host interface is
    // looked up.
    _socket->bindInterface(*eth0);
    ASSERT_NE(_socket->getInterface(), nullptr);
    EXPECT_EQ(_socket->getInterface()->getName(), "eth0");
    EXPECT_EQ(_socket->getInterface()->getHarwareAddress(), eth0->getHarwareAddress());
    std::vector<uint8_t> frame(60, 0x55);
    // The send reports all 60 bytes, yet nothing arrives at the far end.
    EXPECT_EQ(_socket->send(frame.data(), int(frame.size())), 60);
    char nothing;
    EXPECT_EQ(recv(_far, &nothing, 1, MSG_DONTWAIT), -1) << "a simulated frame reached a descriptor";
}

TEST(RawEthernetSocket, APacketSocketIsUnboundUntilToldAndRefusesUnknownInterfaces)
{
    std::unique_ptr<RawEthernetSocket> socket;
    try {
        socket = std::make_unique<RawEthernetSocket>();
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << error.what();
    }
    EXPECT_GE(socket->getSocket(), 0);
    EXPECT_EQ(socket->getInterface(), nullptr);
    // An unknown name throws and leaves the socket unbound.
    EXPECT_THROW(socket->bindInterface("zentar-none0"), std::runtime_error);
    EXPECT_EQ(socket->getInterface(), nullptr);
    Mutex& mutex = socket->getMutex();
    // After construction the socket's mutex is free, so tryLock succeeds; it is unlocked again to
    // leave it as found.
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

}  // namespace
