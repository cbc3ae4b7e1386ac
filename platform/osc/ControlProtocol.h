#pragma once

#include "osc/WOscMessage.h"

#include <cstdint>
#include <optional>
#include <string>

// The unit's OSC control protocol, spoken by the daemon, the web server and their test stand-ins:
// the addresses, the fixed ports and multicast group, and one encode/decode pair per message.
// Each decode checks the message's argument shape (counts per type, as WOscMessage reads them)
// and gives nothing for a message of another shape; what a receiver then does is its own.
namespace ControlProtocol {

// Where things are heard.
constexpr int controlPort = 10000;          // the daemon's control server
constexpr int clientPort = 10001;           // the web server's client; the daemon announces itself there
constexpr int discoveryPort = 12345;        // discovery, on the multicast group
constexpr const char* discoveryGroup = "239.0.0.0";
// What a unit calls itself in its I-am-here answer, and the client's version in its question.
constexpr const char* deviceType = "ROD50Ivuvuved";
constexpr const char* productName = "zentar";
constexpr const char* clientVersion = "0.0.1";

// Requests and their replies ("/reply" followed by the request's address).
constexpr const char* replyPrefix = "/reply";
constexpr const char* whoIsThere = "/whoIsThere";
constexpr const char* replyWhoIsThere = "/reply/whoIsThere";
constexpr const char* softwareVersion = "/info/version/software";
constexpr const char* replySoftwareVersion = "/reply/info/version/software";
constexpr const char* oscVersion = "/info/version/osc";
constexpr const char* replyOscVersion = "/reply/info/version/osc";
constexpr const char* ethernetInterface = "/info/ethernetInterface";
constexpr const char* replyEthernetInterface = "/reply/info/ethernetInterface";
constexpr const char* ethernetInterfaceSet = "/info/ethernetInterface/set";
constexpr const char* webInterfaceSet = "/info/ethernetInterface/webinterface/set";
constexpr const char* audioConfiguration = "/info/audioConfiguration";
constexpr const char* replyAudioConfiguration = "/reply/info/audioConfiguration";
constexpr const char* audioConfigurationSet = "/info/audioConfiguration/set";
constexpr const char* status = "/info/status";
constexpr const char* replyStatus = "/reply/info/status";

// "/whoIsThere": where to send the answer, and the asking client's version.
// Shape: at least 1 string and 1 integer (the version may be missing).
struct WhoIsThere {
    std::string replyAddress;
    int32_t replyPort = 0;
    std::string version;

    WOscMessage encode() const;
    static std::optional<WhoIsThere> decode(const WOscMessage& message);
};

// "/reply/whoIsThere", the I-am-here answer. Shape: at least 2 strings; a missing control port
// decodes as 0, a port nothing can be sent to.
struct IAmHere {
    std::string deviceType;
    std::string boardName;
    std::string ipAddress;
    int32_t controlPort = 0;
    std::string oscVersion;

    WOscMessage encode() const;
    static std::optional<IAmHere> decode(const WOscMessage& message);
};

// A version text: the replies to "/info/version/software" and "/info/version/osc".
// Shape: at least 1 string.
struct Version {
    std::string text;

    WOscMessage encode(const std::string& address) const;
    static std::optional<Version> decode(const WOscMessage& message);
};

// The CPU Ethernet port's addressing: the reply to "/info/ethernetInterface" and the request
// "/info/ethernetInterface/set". Shape: exactly 2 strings, 2 integers and 1 boolean.
struct EthernetInterface {
    std::string interfaceName;
    int32_t allocation = 0;
    bool dhcpServer = false;
    std::string ipAddress;
    int32_t maskLength = 0;

    WOscMessage encode(const std::string& address) const;
    static std::optional<EthernetInterface> decode(const WOscMessage& message);
};

// "/info/ethernetInterface/webinterface/set": address and mask length only.
// Shape: exactly 1 string and 1 integer.
struct WebInterface {
    std::string ipAddress;
    int32_t maskLength = 0;

    WOscMessage encode() const;
    static std::optional<WebInterface> decode(const WOscMessage& message);
};

// The audio set-up: the reply to "/info/audioConfiguration" and the request
// "/info/audioConfiguration/set". Shape: exactly 4 integers.
struct Audio {
    int32_t snakeSource = 0;
    int32_t clockSource = 0;
    int32_t portGroup = 0;
    int32_t sampleRate = 0;

    WOscMessage encode(const std::string& address) const;
    static std::optional<Audio> decode(const WOscMessage& message);
};

// The reply to "/info/status" (a request without arguments): what the unit is doing now.
// Shape: exactly 10 integers and 2 strings.
struct Status {
    int32_t localData = 0;    // bit n: this unit's AES50 port n+1 has its data link
    int32_t localAudio = 0;   // bit n: this unit's AES50 port n+1 has audio
    int32_t remoteData = 0;   // the same for the unit at the far end of the snake
    int32_t remoteAudio = 0;
    int32_t snakeState = 0;   // SnakeState
    int32_t snakeSource = 0;  // AudioConfiguration::SnakeSource in use
    int32_t fibreMode = 0;    // FpgaFibreModule::FibreMode of the snake's module
    int32_t clockSource = 0;  // AudioConfiguration::ClockSource in use
    int32_t syncPort = 0;     // the AES50 port followed, 1 to 8; 0 when the clock follows none
    int32_t sampleRate = 0;
    std::string lcdLine1;     // the front panel's two visible lines
    std::string lcdLine2;

    enum SnakeState : int32_t { snakeNoSync = 0, snakeSynced = 1, snakeStable = 2 };
    static constexpr int fieldCount = 10;

    WOscMessage encode() const;
    static std::optional<Status> decode(const WOscMessage& message);
    bool operator==(const Status& other) const;
};

}  // namespace ControlProtocol
