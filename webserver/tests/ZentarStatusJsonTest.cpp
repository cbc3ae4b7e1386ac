/*
 * Tests ZentarStatusJson: render turns a ControlProtocol::Status into a JSON object, quoted and
 * renderError escape text, and read fetches a status from FakeDaemon over the network, giving
 * nothing when no unit connects or no reply comes. sample() supplies the status whose full
 * rendering is checked as one literal and compared after a round trip through the daemon. Only the
 * network tests need the private namespace; the rendering tests run anywhere.
 */
#include "webserver/ZentarStatusJson.h"
#include "webserver/tests/FakeDaemon.h"
#include "webserver/tests/PrivateNetwork.h"

#include <gtest/gtest.h>

namespace {

#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    if (!PrivateNetwork::available())                                                              \
    GTEST_SKIP() << "no private network namespace here: the client's fixed ports stay untouched"

// The port fields hold one bit per port, bit 0 for port 1: localAudio 0xFB clears bit 2, so port 3
// alone renders audio false, and remoteData 0x01 sets only port 1. The coded values 1, 2 and 3
// render as "optical", "multi" and "aes50"; the panel lines are kept at 16 characters and rendered
// verbatim.
ControlProtocol::Status sample()
{
    ControlProtocol::Status status;
    status.localData = 0xFF;
    status.localAudio = 0xFB;
    status.remoteData = 0x01;
    status.remoteAudio = 0x00;
    status.snakeState = ControlProtocol::Status::snakeStable;
    status.snakeSource = 1;
    status.fibreMode = 2;
    status.clockSource = 3;
    status.syncPort = 4;
    status.sampleRate = 48000;
    status.lcdLine1 = "192.168.0.1     ";
    status.lcdLine2 = "AAxAAAAA S4-48-M";
    return status;
}

}  // namespace

TEST(StatusJson, RendersEveryFieldInItsPlace)
{
    const std::string expected =
        R"({"ports":[)"
        R"({"port":1,"data":true,"audio":true,"remoteData":true,"remoteAudio":false},)"
        R"({"port":2,"data":true,"audio":true,"remoteData":false,"remoteAudio":false},)"
        R"({"port":3,"data":true,"audio":false,"remoteData":false,"remoteAudio":false},)"
        R"({"port":4,"data":true,"audio":true,"remoteData":false,"remoteAudio":false},)"
        R"({"port":5,"data":true,"audio":true,"remoteData":false,"remoteAudio":false},)"
        R"({"port":6,"data":true,"audio":true,"remoteData":false,"remoteAudio":false},)"
        R"({"port":7,"data":true,"audio":true,"remoteData":false,"remoteAudio":false},)"
        R"({"port":8,"data":true,"audio":true,"remoteData":false,"remoteAudio":false}],)"
        R"("snake":{"state":"stable","source":"optical","fibre":"multi"},)"
        R"("clock":{"source":"aes50","syncPort":4},"sampleRate":48000,)"
        R"("panel":["192.168.0.1     ","AAxAAAAA S4-48-M"]})";
    EXPECT_EQ(expected, ZentarStatusJson::render(sample()));
}

TEST(StatusJson, ValuesOutsideTheirRangesRenderAsUnknownOrNull)
{
    ControlProtocol::Status status;
    // Snake state 7 renders as "noSync" rather than "unknown", while the other out-of-range codes
    // give "unknown" and sync port 9 gives null.
    status.snakeState = 7;
    status.snakeSource = -1;
    status.fibreMode = 9;
    status.clockSource = 0;
    status.syncPort = 9;
    const std::string json = ZentarStatusJson::render(status);
    EXPECT_NE(std::string::npos, json.find(R"("snake":{"state":"noSync","source":"unknown","fibre":"unknown"})"));
    EXPECT_NE(std::string::npos, json.find(R"("clock":{"source":"unknown","syncPort":null})"));
}

TEST(StatusJson, TextIsEscaped)
{
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain 1.2", R"("plain 1.2")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {std::string("nul\0tab\tnl\n", 11), R"("nul\u0000tab\u0009nl\u000a")"},
        {"\x7f\xdf\xff", R"("\u007f\u00df\u00ff")"},
        {"</script>", R"("</script>")"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.literal);
        EXPECT_EQ(test.literal, ZentarStatusJson::quoted(test.text));
    }
    EXPECT_EQ(R"({"error":"a \"b\""})", ZentarStatusJson::renderError("a \"b\""));
}

TEST(StatusJson, ReadsTheStatusTheDaemonAnswers)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    daemon.setStatus(sample());
    ZentarStatusJson reader;
    const std::optional<ControlProtocol::Status> status = reader.read();
    ASSERT_TRUE(status);
    EXPECT_EQ(sample(), *status);
}

TEST(StatusJson, GivesNothingWhenNoUnitOrNoReplyComes)
{
    REQUIRE_PRIVATE_NETWORK();
    {
        ZentarStatusJson reader;
        // With no daemon running, read returns nothing after the 0.2 s connect timeout.
        reader._connectTimeout = 0.2;
        EXPECT_FALSE(reader.read());
    }
    FakeDaemon daemon;
    // The daemon connects but stays silent; the final check shows the status request did arrive,
    // so the empty result comes from the reply timeout alone.
    daemon._answerRequests = false;
    ZentarStatusJson reader;
    reader._replyTimeout = 0.2;
    EXPECT_FALSE(reader.read());
    EXPECT_TRUE(daemon.waitFor(ControlProtocol::status, 1));
}
