/*
 * Runs the host side of the request/response exchange. A caller in sendRequest builds a frame
 * under the mutex, marks it pending, then waits on the response signal. The worker thread, started
 * by the constructor, alternately tries the mutex to receive and to send, so it never blocks while
 * a caller holds it. Received frames are decoded by readResponse into the shared result and last
 * response type, and then the signal is posted. Each request gets up to three attempts, each with
 * its own wait, after which it reports a timeout.
 */
#include "tools/serialhost/Dante64SerialCommsHost.h"

#include "tools/serialhost/SerialInterfaceFpga.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace Dante64SerialCommsNamespace;

Dante64SerialCommsHost::Dante64SerialCommsHost(unsigned physicalAddress, bool testMode)
    : Dante64SerialCommsHost(std::make_unique<SerialInterfaceFpga>(physicalAddress, testMode))
{
}

Dante64SerialCommsHost::Dante64SerialCommsHost(std::unique_ptr<SerialInterfaceBase> interface,
                                               std::chrono::milliseconds responseWait)
    : Dante64SerialComms(std::move(interface)), _responseWait(responseWait)
{
    // The thread starts only once the base and _responseWait exist, because the worker uses them
    // from its first loop.
    startThread();
}

// stopThread joins the worker here, while _mutex and _responses still exist; the thread base's
// destructor runs only after these members are destroyed.
Dante64SerialCommsHost::~Dante64SerialCommsHost() { stopThread(); }

int Dante64SerialCommsHost::initialiseHardware()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _interface->initialise();
}

void Dante64SerialCommsHost::workerThread()
{
    while (_running) {
        // try_lock rather than lock: while a caller is building a request or reading the result,
        // the worker skips this step for the round instead of waiting.
        if (_mutex.try_lock()) {
            processRxComms();
            _mutex.unlock();
        }
        std::this_thread::sleep_for(_workerPause);
        if (_mutex.try_lock()) {
            processTxComms();
            _mutex.unlock();
        }
    }
}

void Dante64SerialCommsHost::processRxComms()
{
    // Nothing is received while a frame waits to be sent; the send step later in the same worker
    // loop goes first.
    if (_txPending)
        return;
    int result = scanSerialInput();
    if (result > 0)
        readResponse(unsigned(result));
    if (result < 0) {
        std::printf("bad message - see output.\n");
        std::fflush(stdout);
    }
    // A decoded frame and a dropped one both leave the receive buffer cleared for the next scan; 0
    // means nothing arrived, so there is nothing to clear.
    if (result != 0)
        clearReceiveBuffer();
}

void Dante64SerialCommsHost::readResponse(unsigned frameLength)
{
    unsigned type = getIntFromPos(_rxBuffer, _typeOffset);
    // The frame length minus the 10 bytes of overhead gives the payload length; for example, a
    // 14-byte integer frame leaves 4 payload bytes.
    unsigned length = frameLength - _frameOverhead;
    if (type == IntegerResponse && length < 4) {
        // A status shorter than its integer would read the CRC as data.
        std::printf("bad message - see output.\n");
        std::fflush(stdout);
        return;
    }
    // The type is recorded before the post so that sendRequest can compare it with the type its
    // request expects.
    _lastResponseType = type;
    if (type == IntegerResponse)
        _result.status = int(getIntFromPos(_rxBuffer, _payloadOffset));
    else if (type == TextResponse)
        _result.text = getStringFromPos(_rxBuffer, _payloadOffset, length);
    else
        _result.text = "received unknown response";
    // An unknown type still posts, so the caller sees a wrong-type failure rather than waiting for
    // a timeout.
    _responses.post();
}

unsigned Dante64SerialCommsHost::expectedResponse(unsigned requestType)
{
    // Version and Dante check requests are answered with text; switch and state requests are
    // answered with an integer status.
    return requestType == SoftwareVersionRequest || requestType == DanteCheckRequest ? TextResponse : IntegerResponse;
}

ValueType Dante64SerialCommsHost::sendRequest(MessageType type, void* argument)
{
    // Types above DanteCheckRequest are responses or unknown values; they are refused without
    // touching the line.
    if (type > DanteCheckRequest) {
        ValueType refused;
        refused.text = "Dante64SerialCommsHost::validateRequestType(): Unknown request";
        return refused;
    }
    for (unsigned attempt = 0; attempt < _attempts; ++attempt) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // A late answer to an earlier attempt or request must not pass for this one's.
            _responses.reset();
            _lastResponseType = _noResponseType;
            _result = ValueType();
            // No request type is the text type 5, so the argument is always framed as a 32-bit
            // integer.
            constructMessage(type, argument, 4);
            _txPending = true;
        }
        // On a timeout the loop rebuilds and resends the frame; the reset at the next attempt
        // discards any late post.
        if (!_responses.waitFor(_responseWait))
            continue;
        std::lock_guard<std::mutex> lock(_mutex);
        if (_lastResponseType == expectedResponse(type)) {
            // A matching type counts as success; text received with a text response stays in the
            // result.
            _result.status = 1;
        } else {
            _result.status = 0;
            _result.text = "Got wrong response type";
        }
        return _result;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _result.status = 0;
    // When every attempt times out, the text is the system's message for ETIMEDOUT.
    _result.text = std::strerror(ETIMEDOUT);
    return _result;
}
