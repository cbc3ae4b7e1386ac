/*
 * Answers one request for "/" by talking to the unit's daemon over OSC through the ZentarOscClient
 * base. The constructor sends discovery, and process() then runs the whole exchange in order: it
 * waits for a unit, reads both configurations, turns a posted form into records, sends them, reads
 * back, and fills the page template. The OSC reply handlers write the ethernet and audio records
 * and their reply counters under _stateMutex and wake any waiter, while the form setters write the
 * same records under that lock through setArgument. Every page read of the records goes through
 * the locked getters, so each page is built from one consistent copy.
 */
#include "webserver/ZentarIndexWebPage.h"

#include "framework/UnitRoot.h"
#include "libpattern/RegularExpression.h"
#include "net/DottedAddress.h"
#include "osc/ControlProtocol.h"
#include "osc/WOscMessage.h"

#include <arpa/inet.h>

#include <cstdlib>

const char* const ZentarIndexWebPage::_templateFile = "/var/www/htdocs/ZENTARConfig.html";
const char* const ZentarIndexWebPage::_version = "1.5.1";
const char* const ZentarIndexWebPage::_cannotReadMessage = "Could not read the current configuration";

namespace {

const char* const checked = "checked=\"checked\"";

// Yields the attribute that pre-selects a form control, or nothing, so the template needs one
// variable per radio button or check box.
const char* checkedIf(bool condition) { return condition ? checked : ""; }

// Decimal; a value that does not start with a number counts as 0, one too large for the type
// saturates rather than overflowing.
long number(const std::string& value) { return std::strtol(value.c_str(), nullptr, 10); }


}  // namespace

ZentarIndexWebPage::ZentarIndexWebPage(std::ostringstream& pageTextStream, const std::string& postedText,
                                       OscSocketKeeper* sockets, PageTemplate* pageTemplate)
    : ZentarOscClient("127.0.0.1", sockets),
      _pageTextStream(pageTextStream),
      _pageTemplate(pageTemplate),
      _argumentList(argumentList()),
      _postedText(postedText)
{
    // Defined values before any reply arrives; the audio reply overwrites all four.
    _audioConfiguration.snakeSource = AudioConfiguration::SnakeSource(0);
    _audioConfiguration.clockSource = AudioConfiguration::ClockSource(0);
    _audioConfiguration.Aes50SyncAutoHuntPortGroup = 0;
    _audioConfiguration.sampleRate = AudioConfiguration::SampleRate(0);
    // The replies are served while process() waits for them, on the handler's thread.
    scanForDevices();
}

// A function-local static is built once on its first call and then shared by every page; the
// language makes that first construction happen only once even across threads.
const std::map<std::string, ZentarIndexWebPage::ArgumentListIndex>& ZentarIndexWebPage::argumentList()
{
    static const std::map<std::string, ArgumentListIndex> list{
        {"ipAddress", ipAddress},   {"snakeSource", snakeSource}, {"clockSource", clockSource},
        {"ipAllocation", ipAllocation}, {"network", network},     {"aes50port0", aes50port0},
        {"aes50port1", aes50port1}, {"aes50port2", aes50port2}, {"aes50port3", aes50port3},
        {"aes50port4", aes50port4}, {"aes50port5", aes50port5}, {"aes50port6", aes50port6},
        {"aes50port7", aes50port7}, {"dhcp", dhcp},             {"autoHunt", autoHunt},
        {"sampleRate", sampleRate}};
    return list;
}

// The reply handlers write this object's records: a listening thread, if one was started, must end first.
ZentarIndexWebPage::~ZentarIndexWebPage() { joinListener(); }

// Turns a timeout in seconds, fractions included, into a deadline on Clock; for example, 1.5 gives
// now plus 1.5 s in Clock's own ticks.
ZentarIndexWebPage::Clock::time_point ZentarIndexWebPage::after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool ZentarIndexWebPage::process()
{
    std::string message = "Current configuration";
    bool result = true;

    // The condition runs with _stateMutex held, since waitUntil takes it in both of its waiting
    // modes.
    if (!waitUntil(after(_connectTimeout), [this] { return connectedWhileLocked(); })) {
        displayHTMLErrorPage("Cannot Connect to Client");
        return false;
    }

    // Fields a post leaves out keep the unit's current values: without them nothing is sent, and
    // a page without them would offer the address 0.0.0.0 to the next post.
    if (!requestConfiguration(after(_replyTimeout))) {
        displayHTMLErrorPage(_cannotReadMessage);
        return false;
    }
    // An empty body is a plain page view: only the current configuration is shown.
    if (!_postedText.empty()) {
        if (parseArguments()) {
            // The copies are taken once under the lock, so what is sent cannot change midway if a
            // late reply lands. Of the ethernet record, only the address and mask length go out,
            // in the web interface message.
            AudioConfiguration audio = getAudioConfiguration();
            EthernetInterfaceConfiguration ethernet = getEthernetConfiguration();
            setAudioConfiguration(audio);
            setEthernetConfigurationWebInterface(ethernet);
            message = "Successfully Configured";
            // The daemon has the settings' second as well as the requests' to answer in. Without
            // an answer (the unit restarts for a new address) the page shows what was sent.
            requestConfiguration(after(2 * _replyTimeout));
        } else {
            // The error page is already written, and the success page below is appended after it,
            // showing the configuration read earlier.
            displayHTMLErrorPage("Could not parse posted data");
            result = false;
        }
    }
    displayHTMLSuccessPage(message);
    return result;
}

bool ZentarIndexWebPage::requestConfiguration(Clock::time_point deadline)
{
    {
        // The targets are raised under the lock before anything is sent. For example, the first
        // call waits for 1/1 replies and the call after a post waits for 2/2, so the first answers
        // cannot satisfy the second wait.
        std::lock_guard<std::mutex> lock(_stateMutex);
        ++_ethernetRequests;
        ++_audioRequests;
    }
    requestEthernetConfiguration();
    requestAudioConfiguration();
    // Only replies that decode are counted, so an answer that cannot be decoded leaves the wait
    // running until the deadline.
    return waitUntil(deadline,
                     [this] { return _ethernetReplies >= _ethernetRequests && _audioReplies >= _audioRequests; });
}

// The port group is the set of ports posted: the form's check boxes post only those that are
// ticked, so a port left out is one to leave out of the group.
bool ZentarIndexWebPage::parseArguments()
{
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Cleared first, so that ticked boxes build the group up from nothing and an empty tick
        // list sends 0.
        _audioConfiguration.Aes50SyncAutoHuntPortGroup = 0;
    }
    bool found = false;
    // The fields are visited in the map's key order. The result is true if any one of them was
    // posted non-empty; a body with none of them counts as unparseable.
    for (const auto& entry : _argumentList) {
        std::string value;
        // Each field is looked up by its own name in the whole body; a field that is not found
        // leaves value empty and is skipped.
        getPostVariable(value, _postedText, entry.first);
        if (value.empty())
            continue;
        setArgument(entry.first, value);
        found = true;
    }
    return found;
}

void ZentarIndexWebPage::getPostVariable(std::string& value, const std::string& postedText, const std::string& name)
{
    // The value runs up to the first character outside letters, digits, '_', '+', '%' and '.', so
    // '&' ends it. For "snakeSource=2&network=24" with the name "network", the result is "24".
    // Percent escapes are kept as they are, not decoded.
    RegularExpression expression(name + "=([[:alnum:]_+%.]+)");
    if (expression.match(postedText))
        value = expression.getMatch(1);
}

void ZentarIndexWebPage::setArgument(const std::string& name, const std::string& value)
{
    const auto entry = _argumentList.find(name);
    if (entry == _argumentList.end())
        return;
    // The private setters write the records without locking, so they rely on this lock being held.
    std::lock_guard<std::mutex> lock(_stateMutex);
    switch (entry->second) {
    case ipAddress:
        setIP(value);
        break;
    case snakeSource:
        setSnakeSource(value);
        break;
    case clockSource:
        setClockSource(value);
        break;
    case ipAllocation:
        setIPAddressAllocation(value);
        break;
    case network:
        setNetwork(value);
        break;
    case aes50port0:
    case aes50port1:
    case aes50port2:
    case aes50port3:
    case aes50port4:
    case aes50port5:
    case aes50port6:
    case aes50port7:
        // Each port field carries a port number; every one that is posted adds its own bit to the
        // group.
        setAES50PortGroup(value);
        break;
    case dhcp:
        setRunDHCPServer(value);
        break;
    case autoHunt:
        break;
    case sampleRate:
        setAudioRate(value);
        break;
    }
}

void ZentarIndexWebPage::setIP(const std::string& value)
{
    DottedAddress::parse(value, _ethernetConfiguration._ipAddress);
}

void ZentarIndexWebPage::setSnakeSource(const std::string& value)
{
    // Only 1 and 2 are kept; anything else, including text that is not a number, becomes 0. For
    // example, "7" gives 0.
    const long source = number(value);
    _audioConfiguration.snakeSource = AudioConfiguration::SnakeSource(source == 1 || source == 2 ? source : 0);
}

void ZentarIndexWebPage::setClockSource(const std::string& value)
{
    const long source = number(value);
    // Only 1 to 3 are kept; anything else becomes 0.
    _audioConfiguration.clockSource = AudioConfiguration::ClockSource(source >= 1 && source <= 3 ? source : 0);
}

void ZentarIndexWebPage::setIPAddressAllocation(const std::string& value)
{
    // Only 1 and 2 are kept; anything else becomes 0.
    const long allocation = number(value);
    _ethernetConfiguration._ipAddressAllocation =
        EthernetInterfaceConfiguration::IpAddressAllocation(allocation == 1 || allocation == 2 ? allocation : 0);
}

void ZentarIndexWebPage::setNetwork(const std::string& value)
{
    // Only the low 16 bits of the number are kept, so "24" stays 24.
    _ethernetConfiguration._networkMaskLength = uint16_t(static_cast<unsigned long>(number(value)));
}

void ZentarIndexWebPage::setAES50PortGroup(const std::string& value)
{
    // Only the unit's eight ports: the daemon refuses a whole audio set whose group names others.
    const unsigned port = static_cast<unsigned long>(number(value)) & 0xffu;
    // The low byte must name one of ports 0 to 7. For example, "3" sets bit 3 (value 8), while "8"
    // changes nothing.
    if (port < 8)
        _audioConfiguration.Aes50SyncAutoHuntPortGroup |= 1u << port;
}

// Any number other than 0 turns the server on; "0" and text that is not a number turn it off.
void ZentarIndexWebPage::setRunDHCPServer(const std::string& value) { _ethernetConfiguration._dhcpServer = number(value) != 0; }

void ZentarIndexWebPage::setAudioRate(const std::string& value)
{
    // Exactly 48000 selects 48 kHz; every other value, such as "96000" or "44100", selects 96 kHz.
    _audioConfiguration.sampleRate =
        number(value) == 48000 ? AudioConfiguration::sampleRate48000 : AudioConfiguration::sampleRate96000;
}

void ZentarIndexWebPage::writeErrorPage(std::ostream& out, const std::string& message)
{
    // A static method writing to any stream, so the handler can write the same page without a page
    // object.
    out << "<!DOCTYPE html>\r\n"
        << "<html>\r\n"
        << "<head>\r\n"
        << "</head>\r\n"
        << "<body>\r\n"
        << "<b>ERROR: </b>" << message << "\r"
        << "</body>\r\n"
        << "</html>\r\n\r\n";
    out.flush();
}

void ZentarIndexWebPage::displayHTMLErrorPage(const std::string& message) { writeErrorPage(_pageTextStream, message); }

void ZentarIndexWebPage::displayHTMLSuccessPage(const std::string& message)
{
    // Both records are copied once, so every template variable describes the same moment.
    const EthernetInterfaceConfiguration ethernet = getEthernetConfiguration();
    const AudioConfiguration audio = getAudioConfiguration();
    const auto allocation = ethernet._ipAddressAllocation;
    const uint32_t group = audio.Aes50SyncAutoHuntPortGroup;

    std::map<std::string, std::string> variables{
        {"successMessage", message},
        {"ipAddress", DottedAddress::format(ethernet._ipAddress)},
        {"networkMaskLength", std::to_string(ethernet._networkMaskLength)},
        {"ipAllocationAutomatic", checkedIf(allocation == EthernetInterfaceConfiguration::IpAddressAllocation::automatic)},
        {"ipAllocationStatic", checkedIf(allocation == EthernetInterfaceConfiguration::IpAddressAllocation::manual)},
        {"dhcpAServerOn", checkedIf(ethernet._dhcpServer)},
        {"dhcpAServerOff", checkedIf(!ethernet._dhcpServer)},
        {"snakeSelectionOptical", checkedIf(audio.snakeSource == AudioConfiguration::optical)},
        {"snakeSelectionCopper", checkedIf(audio.snakeSource == AudioConfiguration::copper)},
        {"clockSourceAes50", checkedIf(audio.clockSource == AudioConfiguration::aes50)},
        {"clockSourceSnake", checkedIf(audio.clockSource == AudioConfiguration::snake)},
        {"clockSourceInternal", checkedIf(audio.clockSource == AudioConfiguration::internal)},
        {"sampleRate96k", checkedIf(audio.sampleRate == AudioConfiguration::sampleRate96000)},
        {"sampleRate48k", checkedIf(audio.sampleRate == AudioConfiguration::sampleRate48000)},
        {"version", _version},
    };
    // Template names count from 1 while bits count from 0: bit 0 sets "port1" and bit 7 sets
    // "port8".
    for (unsigned port = 0; port < 8; ++port)
        variables["port" + std::to_string(port + 1)] = checkedIf(group & (1u << port));

    PageTemplate ownTemplate;
    // A shared template is used when the handler gave one; otherwise a local one is read for this
    // call alone.
    PageTemplate& pageTemplate = _pageTemplate ? *_pageTemplate : ownTemplate;
    _pageTextStream << pageTemplate.fill(UnitRoot::path(_templateFile), variables) << "\n";
}

void ZentarIndexWebPage::cpuEthernetInterfaceReply(const WOscMessage& message, const WOscTimeTag&,
                                                   const OscNetAddress&)
{
    // An undecodable reply is dropped without counting, so it does not end a wait.
    const std::optional<ControlProtocol::EthernetInterface> reply = ControlProtocol::EthernetInterface::decode(message);
    if (!reply)
        return;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        auto& record = _ethernetConfiguration;
        // The name is cut to the record's limit before it is stored.
        record.setInterfaceName(reply->interfaceName.substr(0, EthernetInterfaceConfiguration::_interfaceNameSize));
        record._ipAddressAllocation = EthernetInterfaceConfiguration::IpAddressAllocation(uint32_t(reply->allocation));
        record._dhcpServer = reply->dhcpServer;
        DottedAddress::parse(reply->ipAddress, record._ipAddress);
        record._networkMaskLength = uint32_t(reply->maskLength);
        ++_ethernetReplies;
    }
    // Waiters are notified only after the lock is released, so a woken waiter does not block on it
    // straight away.
    _stateChanged.notify_all();
}

void ZentarIndexWebPage::audioConfigurationReply(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    const std::optional<ControlProtocol::Audio> reply = ControlProtocol::Audio::decode(message);
    if (!reply)
        return;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        auto& record = _audioConfiguration;
        record.snakeSource = AudioConfiguration::SnakeSource(reply->snakeSource);
        record.clockSource = AudioConfiguration::ClockSource(reply->clockSource);
        record.Aes50SyncAutoHuntPortGroup = uint32_t(reply->portGroup);
        record.sampleRate = AudioConfiguration::SampleRate(reply->sampleRate);
        ++_audioReplies;
    }
    _stateChanged.notify_all();
}

// Empty: the page has no usage text to show.
void ZentarIndexWebPage::displayUsage() {}

EthernetInterfaceConfiguration ZentarIndexWebPage::getEthernetConfiguration() const
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _ethernetConfiguration;
}

AudioConfiguration ZentarIndexWebPage::getAudioConfiguration() const
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _audioConfiguration;
}
