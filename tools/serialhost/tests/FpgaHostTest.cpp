/*
 * Drives the serial host against the simulated FPGA serial register model and, separately, against
 * a real pseudo-terminal. The SimulatedPort fixture installs the model for the register section,
 * then removes it and the shared simulation state afterwards, so each test starts with a fresh
 * module. setMode picks how the simulated module behaves and clears its record of requests. Tests
 * check the host's answers and error texts, and they check what reached the registers through
 * DanteSimState or a direct HardwareMapping view. The pty test plays the module on the master side
 * in a second thread.
 */
#include "libhwmap/RegisterModels.h"
#include "sim/DanteSerialModel.h"
#include "sim/DanteSimState.h"
#include "tools/serialhost/Dante64SerialCommsHost.h"
#include "tools/serialhost/DanteSerialRegisters.h"
#include "tools/serialhost/SerialInterfaceFpga.h"
#include "tools/serialhost/SerialInterfaceTty.h"
#include "tools/serialhost/tests/FakeSerialInterface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace Dante64SerialCommsNamespace;

namespace {

// Base of the register window; the host, the port and the test's own mapping all use it, so they
// reach the same model.
constexpr unsigned address = 0x80020000;

// The FPGA serial port model attached to this process's test-mode sections, and the module's
// state, both removed afterwards.
struct SimulatedPort : ::testing::Test {
    // Registering the factory under the section name makes mappings of that section get a
    // DanteSerialModel.
    SimulatedPort() { RegisterModels::add(DanteSerialRegisters::_sectionName, DanteSerialModel::create); }
    ~SimulatedPort() override
    {
        RegisterModels::remove(DanteSerialRegisters::_sectionName);
        // Unlinking the shared memory drops the mode and the recorded requests, so one test's
        // state cannot carry into the next.
        shm_unlink(DanteSimState::_sharedMemoryName);
    }
    void setMode(DanteSimState::Mode mode)
    {
        // A temporary view is enough: the mode and the cleared request list stay in shared memory,
        // where a later DanteSimState reads them.
        DanteSimState state;
        state.setMode(mode);
        state.clearRequests();
    }
};

TEST_F(SimulatedPort, HostTalksToTheModuleThroughTheFpgaRegisters)
{
    setMode(DanteSimState::Normal);
    Dante64SerialCommsHost host(address, true);
    ASSERT_EQ(1, host.initialiseHardware());
    int argument = 0;
    // Enough answers to pass the end of the 508-entry FIFO, which wraps with a restart.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        ValueType version = host.sendRequest(SoftwareVersionRequest, &argument);
        ASSERT_EQ(1, version.status);
        ASSERT_EQ(DanteSerialModel::_softwareVersion, version.text);
    }
    argument = 1;
    EXPECT_EQ(1, host.sendRequest(SwitchRequest, &argument).status);
    unsigned total = 0;
    auto requests = DanteSimState().getRequests(total);
    // Forty version requests plus the switch request make 41 recorded; type 0 with argument 1 is
    // the switch request as the module saw it.
    EXPECT_EQ(41u, total);
    EXPECT_EQ(0u, requests.back().type);
    EXPECT_EQ(1u, requests.back().argument);
}

TEST_F(SimulatedPort, FaultyModuleAnswersFailTheRequest)
{
    // A silent, corrupted or cut-short answer all end as a time-out; only a well-formed answer of
    // the wrong type gets its own text.
    const std::pair<DanteSimState::Mode, std::string> cases[] = {
        {DanteSimState::Silent, std::strerror(ETIMEDOUT)},
        {DanteSimState::WrongType, "Got wrong response type"},
        {DanteSimState::BadCrc, std::strerror(ETIMEDOUT)},
        {DanteSimState::Truncate, std::strerror(ETIMEDOUT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DanteSimState::modeName(c.first));
        setMode(c.first);
        // A 300 ms time-out keeps each failing case short.
        Dante64SerialCommsHost host(std::make_unique<SerialInterfaceFpga>(address, true), std::chrono::milliseconds(300));
        ASSERT_EQ(1, host.initialiseHardware());
        int argument = 0;
        ValueType result = host.sendRequest(DanteCheckRequest, &argument);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ(c.second, result.text);
    }
}

TEST_F(SimulatedPort, UnknownBaudRateFallsBackTo115200)
{
    SerialInterfaceFpga port(address, true);
    ASSERT_EQ(1, port.initialise());
    testing::internal::CaptureStdout();
    // 9600 is not a rate the FPGA port knows, so it prints the message and falls back; the control
    // register then holds 2, the code written for 115200, while 31250 writes 4.
    port.writeBaudRate(9600);
    EXPECT_EQ("Unrecognised baud rate setting for FPGA\nSetting to 115200", testing::internal::GetCapturedStdout());
    // A second mapping of the same window reads back what the port wrote.
    HardwareMapping view(DanteSerialRegisters::_sectionName, true);
    view.map(address, DanteSerialRegisters::_windowLength);
    unsigned control = 0;
    view.get(DanteSerialRegisters::_control, control);
    EXPECT_EQ(2u, control);
    port.writeBaudRate(31250);
    view.get(DanteSerialRegisters::_control, control);
    EXPECT_EQ(4u, control);
}

// Reads n bytes from a descriptor, waiting at most a few seconds for each.
std::vector<unsigned char> readBytes(int descriptor, size_t n)
{
    std::vector<unsigned char> bytes;
    while (bytes.size() < n) {
        // Each byte gets up to 5000 ms; a time-out or poll error ends the loop early, so the
        // caller may get fewer than n bytes and must check the result.
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0)
            break;
        unsigned char byte = 0;
        // A read that does not return exactly one byte adds nothing, and the loop polls again.
        if (read(descriptor, &byte, 1) == 1)
            bytes.push_back(byte);
    }
    return bytes;
}

TEST(SerialTty, HostTalksOverAPtyPair)
{
    int master = -1;
    int slave = -1;
    char name[128] = {};
    // The host opens the slave side by its name, while the test plays the module on the master
    // side.
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    auto tty = std::make_unique<SerialInterfaceTty>();
    tty->setDeviceFileName(name);
    Dante64SerialCommsHost host(std::move(tty));
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, host.initialiseHardware());
    EXPECT_EQ("Serial port setup successful.\n", testing::internal::GetCapturedStdout());

    std::vector<unsigned char> request;
    std::thread module([&] {
        // 14 bytes is the whole software version request frame; only after reading it does the
        // thread write a type-5 text frame back.
        request = readBytes(master, 14);
        auto answer = makeFrame(5, textPayload("4.1.0.7"));
        ssize_t written = write(master, answer.data(), answer.size());
        (void)written;
    });
    int argument = 0;
    // sendRequest returns once the thread's answer is read or the host gives up.
    ValueType version = host.sendRequest(SoftwareVersionRequest, &argument);
    module.join();
    EXPECT_EQ(makeFrame(2, intPayload(0)), request);
    EXPECT_EQ(1, version.status);
    EXPECT_EQ("4.1.0.7", version.text);
    close(slave);
    close(master);
}

TEST(SerialTty, MissingDeviceIsReported)
{
    SerialInterfaceTty tty;
    tty.setDeviceFileName("/nonexistent/ttyS9");
    testing::internal::CaptureStdout();
    // -7 is what initialise returns when the device file cannot be opened, after printing the
    // message.
    EXPECT_EQ(-7, tty.initialise());
    EXPECT_EQ("Can't open serial port /nonexistent/ttyS9.\n", testing::internal::GetCapturedStdout());
}

} // namespace
