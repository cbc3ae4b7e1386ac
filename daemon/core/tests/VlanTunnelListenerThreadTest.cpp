#include "daemon/core/AesSignellingPacketReceiver.h"
#include "daemon/core/VlanTunnelListenerThread.h"
#include "daemon/core/tests/TunnelTestSupport.h"
#include "framework/LogCapture.h"
#include "sim/SimulatedNetworkInterfaceBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace TunnelTestSupport;

namespace {

// Keeps every frame it is given.
class RecordingReceiver : public AesSignellingPacketReceiver {
public:
    void generateAesSignellingPacketReceivedEvent(const unsigned char* frame, unsigned length) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _frames.emplace_back(frame, frame + length);
        _changed.notify_all();
    }
    // False when fewer frames came before the deadline.
    bool waitForFrames(size_t count)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _frames.size() >= count; });
    }
    std::vector<std::vector<uint8_t>> frames()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _frames;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::vector<uint8_t>> _frames;
};

// A bound tunnel on the unit's routing description and its running listener.
class Listener : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_routing.validate(ZENTAR_ETC_DIRECTORY));
        _unit = std::make_unique<TunnelUnit>(_routing);
        _unit->interface().setupNetworking(eth0());
        _unit->interface().configuringVlanInterfaces();
        _listener = std::make_unique<VlanTunnelListenerThread>(_unit->interface(), _receiver);
        _listener->start();
    }
    void TearDown() override
    {
        _listener.reset();
        _unit.reset();
        SimulatedNetworkInterfaceBackend::instance()->reset();
    }

    // Waits until a line holding the fragment is logged; false at the deadline.
    static bool waitForLine(const LogCapture& log, const std::string& fragment)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!log.mentions(fragment)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    Xml _routing{"routing.xml", "routing.xsd"};
    std::unique_ptr<TunnelUnit> _unit;
    RecordingReceiver _receiver;
    std::unique_ptr<VlanTunnelListenerThread> _listener;
};

TEST_F(Listener, HandsASignallingFrameToTheReceiver)
{
    LogCapture log;
    std::vector<uint8_t> frame = receivedFrame(142, 128, 0x3c);
    _unit->pair().deliver(frame);
    ASSERT_TRUE(_receiver.waitForFrames(1));
    EXPECT_EQ(frame, _receiver.frames()[0]);
    EXPECT_TRUE(log.contains("VlanTunnelListenerThread::run Packet recieved\n"));
    EXPECT_TRUE(log.contains("VlanTunnelListenerThread::run Read status 142\n"));
    EXPECT_EQ("VlanTunnelListenerThread", _listener->getName());
}

TEST_F(Listener, DropsFramesOfAnyOtherLengthWithANotice)
{
    LogCapture log;
    struct Case {
        size_t length;
        uint16_t lengthField;
    };
    // A frame one byte long, one short, a 142-byte frame whose length field claims more than
    // follows, and one claiming less.
    const Case dropped[] = {{143, 128}, {141, 128}, {142, 200}, {142, 100}, {1514, 128}};
    for (const Case& c : dropped)
        _unit->pair().deliver(receivedFrame(c.length, c.lengthField, 0x11));
    // A good frame after them: once it is in, the listener has read every one before it.
    std::vector<uint8_t> good = receivedFrame(142, 128, 0x22);
    _unit->pair().deliver(good);
    ASSERT_TRUE(_receiver.waitForFrames(1));
    auto frames = _receiver.frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(good, frames[0]);
    for (const Case& c : dropped) {
        std::string notice = "VlanTunnelListenerThread::run unexpected packet on vlan 12 ,poll status 1 dataLength " +
                             std::to_string(c.length) + " \n";
        EXPECT_TRUE(log.contains(SystemLogInterface::Notice, notice)) << c.length << "/" << c.lengthField;
    }
}

TEST_F(Listener, AbortWakesTheListenerAtOnce)
{
    // The listener is polling once its start line is out.
    LogCapture log;
    std::vector<uint8_t> frame = receivedFrame(142, 128, 0x01);
    _unit->pair().deliver(frame);
    ASSERT_TRUE(_receiver.waitForFrames(1));
    log.clear();
    _listener->abortThread();
    ASSERT_TRUE(_listener->timedWait(20)) << "the listener did not stop";
    EXPECT_TRUE(log.contains(SystemLogInterface::Notice, "VlanTunnelListenerThread::abort\n"));
    // Woken by its event descriptor, not by the end of the poll's time-out.
    EXPECT_FALSE(log.contains("VlanTunnelListenerThread: poll timeout \n"));
}

TEST(ListenerWithoutATunnel, EndsWithTheCaughtLine)
{
    Xml routing{"routing.xml", "routing.xsd"};
    ASSERT_TRUE(routing.validate(ZENTAR_ETC_DIRECTORY));
    TunnelUnit unit(routing);
    unit.interface().setupNetworking(eth0());
    RecordingReceiver receiver;
    LogCapture log;
    VlanTunnelListenerThread listener(unit.interface(), receiver);
    listener.start();
    ASSERT_TRUE(listener.timedWait(20));
    EXPECT_TRUE(log.mentions("] caught VlanTunnelListenerThread::run the tunnel socket is not bound\n"));
    SimulatedNetworkInterfaceBackend::instance()->reset();
}

}  // namespace
