/*
 * Tests ZentarIndexWebPage against a FakeDaemon on the loopback of the private network. The
 * IndexPage fixture writes a template that prints each page variable as "name=value" and points
 * ZENTAR_ROOT at a temporary root so the page reads it from there. It then parses the filled page
 * back into a map. answer() builds a fresh page for each request with a given reply timeout, while
 * view() shares one socket keeper and one template across pages as the server does. Each test that
 * reaches the network is skipped when no namespace could be entered.
 */
#include "libpattern/RegularExpression.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/OscSocketKeeper.h"
#include "webserver/PageTemplate.h"
#include "webserver/ZentarIndexWebPage.h"
#include "webserver/tests/FakeDaemon.h"
#include "webserver/tests/PrivateNetwork.h"
#include "webserver/tests/TemporaryDirectory.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Tests that bind the unit's fixed ports or its multicast group skip rather than run on the host's
// network.
#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    if (!PrivateNetwork::available())                                                              \
    GTEST_SKIP() << "no private network namespace here: the client's fixed ports stay untouched"

// Every variable the page fills; used both to build the test template and to check the installed
// one.
const char* const variableNames[] = {
    "successMessage", "ipAddress", "networkMaskLength", "ipAllocationAutomatic", "ipAllocationStatic",
    "dhcpAServerOn", "dhcpAServerOff", "snakeSelectionOptical", "snakeSelectionCopper", "clockSourceAes50",
    "clockSourceSnake", "clockSourceInternal", "sampleRate96k", "sampleRate48k", "port1", "port2", "port3", "port4",
    "port5", "port6", "port7", "port8", "version",
};

// ticked() counts only the variables filled with exactly this value.
const std::string checked = "checked=\"checked\"";

std::string errorPage(const std::string& message)
{
    return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n</head>\r\n<body>\r\n<b>ERROR: </b>" + message +
           "\r</body>\r\n</html>\r\n\r\n";
}

// Each page variable on a line of its own, "name=value", in a unit root of the test's own.
class IndexPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string text;
        for (const char* name : variableNames)
            text += std::string(name) + "=$(" + name + ")\n";
        // A name the page does not know, which must come back unreplaced.
        text += "notAVariable=$(notAVariable)\n";
        _root.write("var/www/htdocs/ZENTARConfig.html", text);
        // The page finds its template under this root, which is overwritten so that each test sees
        // only its own.
        setenv("ZENTAR_ROOT", _root.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("ZENTAR_ROOT"); }

    struct Answer {
        bool accepted;
        std::string text;
        std::map<std::string, std::string> shown;  // the variables of the configuration page
    };

    static Answer answer(const std::string& posted, double replyTimeout = 1.0)
    {
        std::ostringstream stream;
        ZentarIndexWebPage page(stream, posted);
        // A shorter timeout keeps the tests that expect no reply fast.
        page._replyTimeout = replyTimeout;
        const bool accepted = page.process();
        return Answer{accepted, stream.str(), shownIn(stream.str())};
    }

    // The template's lines come back ending in "\r\n".
    static std::map<std::string, std::string> shownIn(const std::string& text)
    {
        std::map<std::string, std::string> shown;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos && line.back() == '\r')
                shown[line.substr(0, equals)] = line.substr(equals + 1, line.size() - equals - 2);
        }
        return shown;
    }

    // The variables that are "checked", by name.
    static std::vector<std::string> ticked(const Answer& answer)
    {
        std::vector<std::string> names;
        for (const auto& [name, value] : answer.shown)
            if (value == checked)
                names.push_back(name);
        return names;
    }

    // A view of the web server's: with the sockets and the template its views keep.
    Answer view(double connectTimeout = 1.0)
    {
        std::ostringstream stream;
        // Unlike answer(), this page borrows the fixture's socket keeper and template, so both
        // outlive it.
        ZentarIndexWebPage page(stream, "", &_sockets, &_template);
        page._connectTimeout = connectTimeout;
        const bool accepted = page.process();
        return Answer{accepted, stream.str(), shownIn(stream.str())};
    }

    TemporaryDirectory _root;
    OscSocketKeeper _sockets;
    PageTemplate _template;
};

TEST(ZentarIndexWebPageForm, GetPostVariableTakesTheValueAsSent)
{
    struct Case {
        std::string posted;
        std::string name;
        std::string value;
    };
    // Values are taken as sent, without percent or plus decoding. A ';' ends the value, and an
    // empty value or an absent name leaves the variable as it was.
    const Case cases[] = {
        {"a=1&ipAddress=10.0.0.1&b=2", "ipAddress", "10.0.0.1"},
        {"clockSource=2%26x", "clockSource", "2%26x"},
        {"clockSource=a+b_c", "clockSource", "a+b_c"},
        {"clockSource=2;3", "clockSource", "2"},
        {"clockSource=&x=1", "clockSource", "(unchanged)"},
        {"other=1", "clockSource", "(unchanged)"},
        {"", "clockSource", "(unchanged)"},
        {"xclockSource=3", "clockSource", "3"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.posted);
        std::string value = "(unchanged)";
        ZentarIndexWebPage::getPostVariable(value, test.posted, test.name);
        EXPECT_EQ(test.value, value);
    }
}

TEST_F(IndexPage, ParseArgumentsFillsTheRecordsFromThePostedForm)
{
    REQUIRE_PRIVATE_NETWORK();
    struct Case {
        std::string posted;
        bool parsed;
        std::string ipAddress;
        uint32_t maskLength;
        uint32_t allocation;
        bool dhcp;
        int snake;
        int clock;
        uint32_t group;
        int rate;
    };
    // Per these rows, a port counts only when its value is its number (257 also counts for port
    // 1), and port n sets bit n: ports 0 and 3 give 0x09, and ports 7 and 1 give 0x82. A sample
    // rate other than 48000 becomes 96000, while clock 4, snake 3 and allocation 7 stay 0. A
    // network of 65560 comes back as 24 (65560 - 65536), and a post with only unknown or empty
    // fields does not parse.
    const Case cases[] = {
        {"ipAddress=192.168.1.20&network=24&ipAllocation=2&dhcp=1&snakeSource=2&clockSource=3&sampleRate=48000",
         true, "192.168.1.20", 24, 2, true, 2, 3, 0, 48000},
        {"aes50port0=0&aes50port3=3", true, "0.0.0.0", 0, 0, false, 0, 0, 0x09, 0},
        {"aes50port7=7&aes50port1=257&aes50port2=40", true, "0.0.0.0", 0, 0, false, 0, 0, 0x82, 0},
        {"aes50port6=31&aes50port3=8&aes50port5=5", true, "0.0.0.0", 0, 0, false, 0, 0, 0x20, 0},
        {"sampleRate=44100", true, "0.0.0.0", 0, 0, false, 0, 0, 0, 96000},
        {"sampleRate=48k", true, "0.0.0.0", 0, 0, false, 0, 0, 0, 96000},
        {"clockSource=4&snakeSource=3&ipAllocation=7", true, "0.0.0.0", 0, 0, false, 0, 0, 0, 0},
        {"clockSource=x&snakeSource=1&ipAllocation=1", true, "0.0.0.0", 0, 1, false, 1, 0, 0, 0},
        {"clockSource=3+1&network=65560", true, "0.0.0.0", 24, 0, false, 0, 3, 0, 0},
        {"ipAddress=192.168.1&dhcp=0", true, "0.0.0.0", 0, 0, false, 0, 0, 0, 0},
        {"ipAddress=192%2E168%2E1%2E1", true, "0.0.0.0", 0, 0, false, 0, 0, 0, 0},
        {"autoHunt=on", true, "0.0.0.0", 0, 0, false, 0, 0, 0, 0},
        {"unknown=1&other=2", false, "0.0.0.0", 0, 0, false, 0, 0, 0, 0},
        {"clockSource=&sampleRate=", false, "0.0.0.0", 0, 0, false, 0, 0, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.posted);
        std::ostringstream stream;
        ZentarIndexWebPage page(stream, test.posted);
        EXPECT_EQ(test.parsed, page.parseArguments());
        const EthernetInterfaceConfiguration ethernet = page.getEthernetConfiguration();
        const AudioConfiguration audio = page.getAudioConfiguration();
        char address[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &ethernet._ipAddress, address, sizeof address);
        EXPECT_EQ(test.ipAddress, address);
        EXPECT_EQ(test.maskLength, ethernet._networkMaskLength);
        EXPECT_EQ(test.allocation, uint32_t(ethernet._ipAddressAllocation));
        EXPECT_EQ(test.dhcp, ethernet._dhcpServer);
        EXPECT_EQ(test.snake, audio.snakeSource);
        EXPECT_EQ(test.clock, audio.clockSource);
        EXPECT_EQ(test.group, audio.Aes50SyncAutoHuntPortGroup);
        EXPECT_EQ(test.rate, audio.sampleRate);
    }
}

TEST_F(IndexPage, AGetShowsTheUnitsCurrentConfiguration)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    daemon.setEthernet({"eth0.12345678901234", 1, true, "10.0.0.7", 16});
    // Group 0x05 has bits 0 and 2, shown as port1 and port3. Snake 2 shows as copper, clock 3 as
    // AES50, and allocation 1 as automatic.
    daemon.setAudio({2, 3, 0x05, 48000});

    std::ostringstream stream;
    ZentarIndexWebPage page(stream, "");
    ASSERT_TRUE(page.process());

    Answer shownAnswer{true, stream.str(), shownIn(stream.str())};

    EXPECT_EQ("Current configuration", shownAnswer.shown["successMessage"]);
    EXPECT_EQ("10.0.0.7", shownAnswer.shown["ipAddress"]);
    EXPECT_EQ("16", shownAnswer.shown["networkMaskLength"]);
    EXPECT_EQ("1.5.1", shownAnswer.shown["version"]);
    EXPECT_EQ("$(notAVariable)", shownAnswer.shown["notAVariable"]);
    EXPECT_EQ((std::vector<std::string>{"clockSourceAes50", "dhcpAServerOn", "ipAllocationAutomatic", "port1",
                                        "port3", "sampleRate48k", "snakeSelectionCopper"}),
              ticked(shownAnswer));
    // The reply's interface name is cut to the record's 16 bytes, not refused.
    EXPECT_EQ("eth0.12345678901", page.getEthernetConfiguration().getInterfaceName());
    // A plain view must only read, so no set message reaches the daemon.
    EXPECT_TRUE(daemon.received("/info/audioConfiguration/set").empty());
    EXPECT_TRUE(daemon.received("/info/ethernetInterface/webinterface/set").empty());
}

TEST_F(IndexPage, APostIsSentToTheDaemonAndThePageShowsTheResult)
{
    REQUIRE_PRIVATE_NETWORK();
    struct Case {
        const char* what;
        std::string posted;
        std::vector<int32_t> audioSet;
        std::string ipAddressSet;
        int32_t maskLengthSet;
    };
    const std::string form = "ipAddress=192.168.1.20&network=24&ipAllocation=2&dhcp=0&snakeSource=1&clockSource=2"
                             "&sampleRate=48000&aes50port0=0&aes50port3=3&autoHunt=on";
    const Case cases[] = {
        {"the whole form", form, {1, 2, 0x09, 48000}, "192.168.1.20", 24},
        {"a sample rate other than 48000", "sampleRate=44100&aes50port1=1", {2, 1, 0x02, 96000}, "192.168.0.1", 24},
        {"fields left out keep the unit's values", "clockSource=3", {2, 3, 0, 48000}, "192.168.0.1", 24},
        {"percent and plus signs are taken as sent", "ipAddress=10.0.0.1%2F8&clockSource=2+1&network=16",
         {2, 2, 0, 48000}, "192.168.0.1", 16},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        FakeDaemon daemon;
        daemon.setAudio({2, 1, 0xff, 48000});
        const Answer answer = IndexPage::answer(test.posted);
        EXPECT_TRUE(answer.accepted);
        EXPECT_EQ("Successfully Configured", answer.shown.at("successMessage"));

        const auto audioSets = daemon.received("/info/audioConfiguration/set");
        // Every accepted post sends exactly one audio set and one address set.
        ASSERT_EQ(1u, audioSets.size());
        EXPECT_EQ(test.audioSet, audioSets[0].ints);
        const auto webSets = daemon.received("/info/ethernetInterface/webinterface/set");
        ASSERT_EQ(1u, webSets.size());
        EXPECT_EQ(std::vector<std::string>{test.ipAddressSet}, webSets[0].strings);
        EXPECT_EQ(std::vector<int32_t>{test.maskLengthSet}, webSets[0].ints);
        // Settings go only to the web-interface address message, never to the general ethernet
        // set.
        EXPECT_TRUE(daemon.received("/info/ethernetInterface/set").empty());

        // What the page shows is the daemon's state after the settings.
        EXPECT_EQ(test.ipAddressSet, answer.shown.at("ipAddress"));
        EXPECT_EQ(std::to_string(test.maskLengthSet), answer.shown.at("networkMaskLength"));
        // Clock source 2 shows as snake, 3 as AES50, and anything else as internal.
        EXPECT_EQ(checked, answer.shown.at(test.audioSet[1] == 2 ? "clockSourceSnake"
                                           : test.audioSet[1] == 3 ? "clockSourceAes50"
                                                                   : "clockSourceInternal"));
        EXPECT_EQ(checked, answer.shown.at(test.audioSet[3] == 48000 ? "sampleRate48k" : "sampleRate96k"));
    }
}

// The page shows what the daemon made of the settings, not what was posted: here a slow daemon
// that refuses the audio set-up (clock source 9) and takes the address.
TEST_F(IndexPage, ThePageWaitsUntilTheDaemonHasHandledTheSettings)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    // 300 ms per setting is well within answer()'s default reply timeout of 1.0.
    daemon._setHandlingMilliseconds = 300;
    const Answer answer = IndexPage::answer("clockSource=9&sampleRate=48000&ipAddress=10.0.0.9");
    ASSERT_TRUE(answer.accepted);
    EXPECT_EQ("Successfully Configured", answer.shown.at("successMessage"));
    // The daemon's defaults, clock 1 and 96000, still show because it refused the audio set-up.
    EXPECT_EQ(checked, answer.shown.at("clockSourceInternal"));
    EXPECT_EQ(checked, answer.shown.at("sampleRate96k"));
    EXPECT_EQ("10.0.0.9", answer.shown.at("ipAddress"));
}

TEST_F(IndexPage, UnknownFieldsOnlyGiveTheErrorFollowedByTheCurrentConfiguration)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    const Answer answer = IndexPage::answer("unknown=1&another=2");
    EXPECT_FALSE(answer.accepted);
    const std::string error = errorPage("Could not parse posted data");
    // The error page comes first, and the configuration page follows it in the same output.
    ASSERT_EQ(error, answer.text.substr(0, error.size()));
    EXPECT_EQ("Current configuration", answer.shown.at("successMessage"));
    EXPECT_EQ("192.168.0.1", answer.shown.at("ipAddress"));
    EXPECT_TRUE(daemon.received("/info/audioConfiguration/set").empty());
    EXPECT_TRUE(daemon.received("/info/ethernetInterface/webinterface/set").empty());
}

TEST_F(IndexPage, WithoutAUnitToControlThePageSaysItCannotConnect)
{
    REQUIRE_PRIVATE_NETWORK();
    for (const char* board : {"", "zentar2"}) {
        // With no daemon, or only one whose device type and board name are not the unit's, the
        // page must find nothing to control.
        SCOPED_TRACE(*board ? board : "no daemon");
        std::unique_ptr<FakeDaemon> other;
        if (*board)
            other = std::make_unique<FakeDaemon>("ROD50Ivuvuved", board);
        // Anything printed to stdout meanwhile is captured and dropped.
        testing::internal::CaptureStdout();
        const Answer answer = IndexPage::answer("clockSource=2");
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(answer.accepted);
        EXPECT_EQ(errorPage("Cannot Connect to Client"), answer.text);
        if (other) {
            EXPECT_TRUE(other->received("/info/audioConfiguration/set").empty());
        }
    }
}

// A unit that answers discovery but not the configuration requests: a post must not fill the
// fields it leaves out with zeros (address 0.0.0.0, mask 0) and send them, and a page view must
// not offer zeros to the next post.
TEST_F(IndexPage, WithoutTheCurrentConfigurationNothingIsSentAndThePageSaysSo)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    daemon._answerRequests = false;
    for (const std::string posted : {"clockSource=2", "clockSource=2&sampleRate=48000&ipAddress=10.0.0.3", ""}) {
        SCOPED_TRACE(posted);
        // A short reply timeout keeps each of the three attempts quick.
        const Answer answer = IndexPage::answer(posted, 0.2);
        EXPECT_FALSE(answer.accepted);
        EXPECT_EQ(errorPage(ZentarIndexWebPage::_cannotReadMessage), answer.text);
    }
    // Three configuration requests did arrive, so nothing was sent because no reply came, not
    // because no request was made.
    EXPECT_TRUE(daemon.waitFor("/info/audioConfiguration", 3));
    EXPECT_TRUE(daemon.received("/info/audioConfiguration/set").empty());
    EXPECT_TRUE(daemon.received("/info/ethernetInterface/webinterface/set").empty());
}

// The installed template: every page variable is in it, and a page view fills them all.
TEST_F(IndexPage, TheInstalledTemplateHoldsEveryVariable)
{
    REQUIRE_PRIVATE_NETWORK();
    // Reads the template kept at etc/htdocs under ZENTAR_SOURCE_DIR, then serves it from the test
    // root.
    const std::string installed = TemporaryDirectory::read(ZENTAR_SOURCE_DIR "/etc/htdocs/ZENTARConfig.html");
    ASSERT_FALSE(installed.empty());
    for (const char* name : variableNames)
        EXPECT_NE(std::string::npos, installed.find(std::string("$(") + name + ")")) << name;
    _root.write("var/www/htdocs/ZENTARConfig.html", installed);

    FakeDaemon daemon;
    const Answer answer = IndexPage::answer("");
    ASSERT_TRUE(answer.accepted);
    // No placeholder of a page variable may be left unfilled.
    for (const char* name : variableNames)
        EXPECT_EQ(std::string::npos, answer.text.find(std::string("$(") + name + ")")) << name;
    EXPECT_NE(std::string::npos, answer.text.find("Current configuration"));
}

// The web server's pages keep the client's sockets and the template between views; each view
// still finds the unit anew and asks it anew.
TEST_F(IndexPage, AUnitThatStopsOrRestartsBetweenViewsIsFoundAnew)
{
    REQUIRE_PRIVATE_NETWORK();
    {
        FakeDaemon daemon;
        daemon.setAudio({1, 1, 0xff, 96000});
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(checked, view().shown["sampleRate96k"]);
        EXPECT_EQ(2u, _sockets.size());
        // Each view sends its own discovery and both configuration requests, so every count is
        // two.
        EXPECT_EQ(2u, daemon.received("/whoIsThere").size());
        EXPECT_EQ(2u, daemon.received("/info/audioConfiguration").size());
        EXPECT_EQ(2u, daemon.received("/info/ethernetInterface").size());
    }
    // Sockets through which no unit answered are closed, not kept.
    EXPECT_EQ(errorPage("Cannot Connect to Client"), view(0.2).text);
    EXPECT_EQ(0u, _sockets.size());
    {
        FakeDaemon restarted;
        restarted.setAudio({1, 1, 0xff, 48000});
        // The restarted daemon's new rate shows, so nothing from the earlier daemon is reused.
        EXPECT_EQ(checked, view().shown["sampleRate48k"]);
    }
    FakeDaemon again;
    again.setEthernet({"eth0", 2, false, "10.0.0.8", 8});
    const Answer answer = view();
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ("10.0.0.8", answer.shown.at("ipAddress"));
}

// Replies that come after their view has ended (a slow daemon) must not be taken for the
// answers to the next view's requests.
TEST_F(IndexPage, RepliesLeftFromAnEarlierViewAreNotTheNextViewsAnswers)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    daemon.setAudio({1, 1, 0xff, 96000});
    ASSERT_TRUE(view().accepted);
    // A socket on any free port sends stale replies straight to the client's receive port before
    // the next view.
    OscServerUnicast late(0);
    const OscNetAddressUdp client(&late, "127.0.0.1", ZentarOscClient::_clientReceivePort);
    for (const WOscMessage& message :
         {ControlProtocol::Audio{2, 3, 0, 48000}.encode(ControlProtocol::replyAudioConfiguration),
          ControlProtocol::EthernetInterface{"eth0", 1, true, "10.9.9.9", 8}.encode(ControlProtocol::replyEthernetInterface)})
        late.NetworkSend(message.GetBuffer(), message.GetBufferLen(), client);
    // Both stale datagrams have been sent before the view starts.
    ASSERT_EQ(2u, late.GetStatus().datagramsSent);
    const Answer answer = view();
    // The view shows the daemon's 96000 and default address, not the stale 48000 and 10.9.9.9.
    EXPECT_EQ(checked, answer.shown.at("sampleRate96k"));
    EXPECT_EQ("192.168.0.1", answer.shown.at("ipAddress"));
}

TEST_F(IndexPage, AnEditedTemplateShowsInTheNextView)
{
    REQUIRE_PRIVATE_NETWORK();
    FakeDaemon daemon;
    EXPECT_EQ("Current configuration", view().shown["successMessage"]);
    for (const std::string text : {"edited=$(version)\n", "edit 2=$(version)\n"}) {
        _root.write("var/www/htdocs/ZENTARConfig.html", text);
        const Answer answer = view();
        // The template now has a single line, so the first shown entry is that line's name, spaces
        // included.
        EXPECT_EQ(text.substr(0, text.find('=')), answer.shown.begin()->first);
        EXPECT_EQ("1.5.1", answer.shown.begin()->second);
    }
}

}  // namespace
