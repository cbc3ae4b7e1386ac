#pragma once

#include "osc/ControlProtocol.h"
#include "webserver/ZentarOscClient.h"

#include <optional>
#include <string>

// The answer to a request for "/status.json": asks the daemon what the unit is doing now and
// renders it as JSON. One object per request, like the configuration page.
class ZentarStatusJson : public ZentarOscClient {
public:
    static const char* const _notAnsweringMessage;

    // Sends the discovery message. Throws std::runtime_error when the client's sockets cannot be
    // had. The web server gives the keeper of the sockets its pages share.
    explicit ZentarStatusJson(OscSocketKeeper* sockets = nullptr);
    ~ZentarStatusJson() override;

    // The unit's status, or nothing when no unit answers discovery or the read in time.
    std::optional<ControlProtocol::Status> read();

    static std::string render(const ControlProtocol::Status& status);
    // {"error": message}
    static std::string renderError(const std::string& message);
    // A JSON string literal, quotes included. Bytes outside ASCII are the panel's own character
    // set, not UTF-8: each is written as the code point of the same number.
    static std::string quoted(const std::string& text);

    void statusReply(const WOscMessage& message, const WOscTimeTag& timeTag,
                     const OscNetAddress& returnAddress) override;

    // The same waits as the configuration page's.
    double _connectTimeout = 1.0;
    double _replyTimeout = 1.0;

private:
    std::optional<ControlProtocol::Status> _status;
};
