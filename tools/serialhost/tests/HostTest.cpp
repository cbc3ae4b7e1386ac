/*
 * Tests Dante64SerialCommsHost over a FakeSerialInterface whose responder turns each sent request
 * into the bytes the module answers. HostOverFake keeps a raw pointer to the fake while the host
 * owns it, so tests can script answers and count the frames sent. The cases pin down which
 * failures the host retries before it reports a time-out, after three frames in all, and which it
 * fails at once.
 */
#include "tools/serialhost/Dante64SerialCommsHost.h"
#include "tools/serialhost/tests/FakeSerialInterface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace Dante64SerialCommsNamespace;

namespace {

struct HostOverFake {
    HostOverFake()
    {
        auto line = std::make_unique<FakeSerialInterface>();
        // Taken before the move; the pointer stays valid only while host owns the line.
        fake = line.get();
        host = std::make_unique<Dante64SerialCommsHost>(std::move(line), std::chrono::milliseconds(300));
    }
    FakeSerialInterface* fake;
    std::unique_ptr<Dante64SerialCommsHost> host;
};

unsigned requestType(const std::vector<unsigned char>& request)
{
    // The type is the four bytes after the start byte, least significant first.
    return request[1] | (request[2] << 8) | (request[3] << 16) | (unsigned(request[4]) << 24);
}

// A module that answers each request with the type it expects.
std::vector<unsigned char> normalModule(const std::vector<unsigned char>& request)
{
    unsigned type = requestType(request);
    // Requests 2 and 3 are answered with a type-5 text frame, and every other type with a type-4
    // frame carrying 1.
    if (type == 2)
        return makeFrame(5, textPayload("4.1.0.7"));
    if (type == 3)
        return makeFrame(5, textPayload("Dante OK"));
    return makeFrame(4, intPayload(1));
}

TEST(SerialHost, RequestsGetTheirAnswers)
{
    HostOverFake h;
    h.fake->setResponder(normalModule);
    int argument = 0;
    ValueType version = h.host->sendRequest(SoftwareVersionRequest, &argument);
    EXPECT_EQ(1, version.status);
    EXPECT_EQ("4.1.0.7", version.text);
    ValueType check = h.host->sendRequest(DanteCheckRequest, &argument);
    EXPECT_EQ(1, check.status);
    EXPECT_EQ("Dante OK", check.text);
    argument = 1;
    EXPECT_EQ(1, h.host->sendRequest(SwitchRequest, &argument).status);
    EXPECT_EQ(1, h.host->sendRequest(StateRequest, &argument).status);
    // One frame per request, so nothing was retried.
    EXPECT_EQ(4u, h.fake->framesSent());
}

TEST(SerialHost, FailuresGiveTheirTexts)
{
    struct Case {
        const char* name;
        FakeSerialInterface::Responder responder;
        MessageType request;
        std::string text;
        unsigned framesSent;
    };
    // An answer that never completes or fails its check is retried until three frames went out,
    // then reported as a time-out; a well-formed answer of another type fails after the first
    // frame.
    const std::vector<Case> cases = {
        {"silent", [](const std::vector<unsigned char>&) { return std::vector<unsigned char>(); },
         SoftwareVersionRequest, std::strerror(ETIMEDOUT), 3},
        {"wrong type", [](const std::vector<unsigned char>&) { return makeFrame(4, intPayload(1)); },
         SoftwareVersionRequest, "Got wrong response type", 1},
        {"unknown type", [](const std::vector<unsigned char>&) { return makeFrame(9, intPayload(1)); },
         StateRequest, "Got wrong response type", 1},
        {"bad crc", [](const std::vector<unsigned char>&) { return makeFrame(5, textPayload("x"), 7); },
         DanteCheckRequest, std::strerror(ETIMEDOUT), 3},
        {"short status", [](const std::vector<unsigned char>&) { return makeFrame(4, {1}); },
         StateRequest, std::strerror(ETIMEDOUT), 3},
        {"truncated", [](const std::vector<unsigned char>&) {
             // Six bytes end inside the length field.
             auto frame = makeFrame(5, textPayload("Dante OK"));
             frame.resize(6);
             return frame;
         },
         DanteCheckRequest, std::strerror(ETIMEDOUT), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostOverFake h;
        h.fake->setResponder(c.responder);
        int argument = 0;
        ValueType result = h.host->sendRequest(c.request, &argument);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ(c.text, result.text);
        EXPECT_EQ(c.framesSent, h.fake->framesSent());
    }
}

TEST(SerialHost, UnknownRequestIsRefusedWithoutSending)
{
    HostOverFake h;
    int argument = 0;
    // 7 is not a request type the host knows, so validation refuses it before any frame is built
    // or sent.
    ValueType result = h.host->sendRequest(static_cast<MessageType>(7), &argument);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("Dante64SerialCommsHost::validateRequestType(): Unknown request", result.text);
    EXPECT_EQ(0u, h.fake->framesSent());
}

TEST(SerialHost, ALateReplyIsNotTakenForTheNextRequest)
{
    HostOverFake h;
    // The module answers the first version request only after the host gave up on it.
    unsigned calls = 0;
    h.fake->setResponder([&calls](const std::vector<unsigned char>& request) {
        ++calls;
        // The first three sends are the version request and its two retries, so that request times
        // out; later calls get normal answers.
        return calls <= 3 ? std::vector<unsigned char>() : normalModule(request);
    });
    int argument = 0;
    EXPECT_EQ(0, h.host->sendRequest(SoftwareVersionRequest, &argument).status);
    // An unasked answer arrives between two requests.
    h.fake->queue(makeFrame(5, textPayload("stale")));
    // The pause lets the unasked frame sit on the line before the next request starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ValueType check = h.host->sendRequest(DanteCheckRequest, &argument);
    // The check request gets its own answer, not the stale text, so the host did not take the
    // queued frame for it.
    EXPECT_EQ(1, check.status);
    EXPECT_EQ("Dante OK", check.text);
}

} // namespace
