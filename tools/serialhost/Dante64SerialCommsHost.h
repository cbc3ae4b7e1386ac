#pragma once

#include "tools/serialhost/Dante64SerialComms.h"
#include "tools/serialhost/Dante64SerialCommsThread.h"
#include "tools/serialhost/ResponseSignal.h"

#include <chrono>
#include <mutex>

// The host side of the Dante module's protocol: the caller queues a request and waits for the
// worker thread, which sends it and receives the response.
class Dante64SerialCommsHost : public Dante64SerialComms, public Dante64SerialCommsThread {
public:
    static constexpr unsigned _attempts = 3;
    static constexpr std::chrono::milliseconds _defaultResponseWait{1000};
    static constexpr std::chrono::milliseconds _workerPause{5};

    // The FPGA serial port at the physical address.
    Dante64SerialCommsHost(unsigned physicalAddress, bool testMode);
    // Any serial interface (tests, a tty).
    explicit Dante64SerialCommsHost(std::unique_ptr<SerialInterfaceBase> interface,
                                    std::chrono::milliseconds responseWait = _defaultResponseWait);
    ~Dante64SerialCommsHost() override;

    int initialiseHardware();
    Dante64SerialCommsNamespace::ValueType sendRequest(Dante64SerialCommsNamespace::MessageType type, void* argument);

    void processRxComms() override;
    void workerThread() override;

private:
    static unsigned expectedResponse(unsigned requestType);
    void readResponse(unsigned frameLength);

    std::mutex _mutex;
    ResponseSignal _responses;
    std::chrono::milliseconds _responseWait;
};
