#pragma once

#include "libnetif/EthernetInterfaceConfiguration.h"
#include "ports/AudioConfiguration.h"
#include "webserver/PageTemplate.h"
#include "webserver/ZentarOscClient.h"

#include <map>
#include <sstream>
#include <string>

// The answer to a request for "/": applies a posted configuration form through the daemon and
// shows the unit's current configuration in the page template. One object per request.
class ZentarIndexWebPage : public ZentarOscClient {
public:
    enum ArgumentListIndex {
        ipAddress = 0,
        snakeSource = 1,
        clockSource = 2,
        ipAllocation = 3,
        network = 4,
        aes50port0 = 5,
        aes50port1,
        aes50port2,
        aes50port3,
        aes50port4,
        aes50port5,
        aes50port6,
        aes50port7 = 12,
        dhcp = 13,
        autoHunt = 14,
        sampleRate = 15,
    };

    static const char* const _templateFile;
    static const char* const _version;
    // The error page's message when the unit found does not answer the configuration requests.
    static const char* const _cannotReadMessage;

    // Sends the discovery message. Throws std::runtime_error when the client's sockets cannot be
    // had. What the pages of a server keep between them, each may be given: the keeper of the
    // client's sockets, and the template (otherwise read for this page alone).
    ZentarIndexWebPage(std::ostringstream& pageTextStream, const std::string& postedText,
                       OscSocketKeeper* sockets = nullptr, PageTemplate* pageTemplate = nullptr);
    ~ZentarIndexWebPage() override;

    // True for a page to send with status 200, false for 400.
    bool process();
    std::ostringstream& getPageTextStream() { return _pageTextStream; }

    bool parseArguments();
    static void getPostVariable(std::string& value, const std::string& postedText, const std::string& name);
    void setArgument(const std::string& name, const std::string& value);

    void displayHTMLErrorPage(const std::string& message);
    void displayHTMLSuccessPage(const std::string& message);
    // The error page as it is written to the page text stream.
    static void writeErrorPage(std::ostream& out, const std::string& message);

    void cpuEthernetInterfaceReply(const WOscMessage& message, const WOscTimeTag& timeTag,
                                   const OscNetAddress& returnAddress) override;
    void audioConfigurationReply(const WOscMessage& message, const WOscTimeTag& timeTag,
                                 const OscNetAddress& returnAddress) override;
    virtual void displayUsage();

    // Copies of the records, taken under the lock the listening thread writes them with.
    EthernetInterfaceConfiguration getEthernetConfiguration() const;
    AudioConfiguration getAudioConfiguration() const;

    // The time a unit has to answer discovery.
    double _connectTimeout = 1.0;
    // The time the daemon has to answer the configuration requests (and to handle the settings
    // sent before them, since it answers in order).
    double _replyTimeout = 1.0;

private:
    void setIP(const std::string& value);
    void setSnakeSource(const std::string& value);
    void setClockSource(const std::string& value);
    void setIPAddressAllocation(const std::string& value);
    void setNetwork(const std::string& value);
    void setAES50PortGroup(const std::string& value);
    void setRunDHCPServer(const std::string& value);
    void setAudioRate(const std::string& value);

    // Asks for both configurations and waits until both answers are in (true) or the deadline
    // passes (false).
    bool requestConfiguration(Clock::time_point deadline);
    static Clock::time_point after(double seconds);
    static const std::map<std::string, ArgumentListIndex>& argumentList();

    std::ostringstream& _pageTextStream;
    PageTemplate* _pageTemplate;
    // The same for every page: built once.
    const std::map<std::string, ArgumentListIndex>& _argumentList;
    // A copy: the page may outlive a temporary text it was given.
    const std::string _postedText;
    EthernetInterfaceConfiguration _ethernetConfiguration;
    AudioConfiguration _audioConfiguration;
    // Requests sent and replies taken; the daemon answers in order, so a count reached means the
    // answer to the latest request is in.
    unsigned _ethernetRequests = 0;
    unsigned _audioRequests = 0;
    unsigned _ethernetReplies = 0;
    unsigned _audioReplies = 0;
};
