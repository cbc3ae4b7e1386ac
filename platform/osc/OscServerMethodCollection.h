#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class OscNetAddress;
class OscServerUdpBase;
class WOscMessage;
class WOscTimeTag;

// The OSC methods of a server: an address and the handler that serves it. Methods are added
// before the server starts polling; dispatch runs on the polling thread.
class OscServerMethodCollection {
public:
    using Handler = std::function<void(const WOscMessage&, const WOscTimeTag&, const OscNetAddress&)>;

    explicit OscServerMethodCollection(OscServerUdpBase& server);

    // Throws std::invalid_argument for an address that is not a plain OSC address ("/a/b", no
    // pattern characters) or an empty handler. Adding an address again replaces its handler.
    void addChildServerMethod(const std::string& address, Handler handler);

    // Runs every method the message's address (which may be an OSC pattern) matches, in the
    // order they were added; false when none matches.
    bool dispatch(const WOscMessage& message, const WOscTimeTag& timeTag, const OscNetAddress& returnAddress) const;

    OscServerUdpBase& getServer() const { return _server; }
    size_t size() const { return _methods.size(); }

private:
    OscServerUdpBase& _server;
    std::vector<std::pair<std::string, Handler>> _methods;
};
