/*
 * Fetches the unit's status over the OSC client and renders it as JSON for the status page. The
 * constructor starts discovery. read() then waits through waitUntil, first for the connected flag
 * and then for _status, which statusReply fills under _stateMutex and announces on _stateChanged.
 * render and renderError build the JSON text, passing every string through quoted. The destructor
 * joins any listening thread, because statusReply writes _status.
 */
#include "webserver/ZentarStatusJson.h"

#include "osc/WOscMessage.h"
#include "ports/AudioConfiguration.h"
#include "ports/FpgaFibreModule.h"

#include <cstdio>

namespace {

// Any value other than the two named states, including out-of-range ones, reads as noSync.
const char* snakeStateName(int32_t state)
{
    switch (state) {
    case ControlProtocol::Status::snakeStable:
        return "stable";
    case ControlProtocol::Status::snakeSynced:
        return "synced";
    default:
        return "noSync";
    }
}

const char* snakeSourceName(int32_t source)
{
    switch (source) {
    case AudioConfiguration::optical:
        return "optical";
    case AudioConfiguration::copper:
        return "copper";
    default:
        return "unknown";
    }
}

const char* fibreModeName(int32_t mode)
{
    switch (mode) {
    case FpgaFibreModule::singleMode:
        return "single";
    case FpgaFibreModule::multiMode:
        return "multi";
    default:
        return "unknown";
    }
}

const char* clockSourceName(int32_t source)
{
    switch (source) {
    case AudioConfiguration::internal:
        return "internal";
    case AudioConfiguration::snake:
        return "snake";
    case AudioConfiguration::aes50:
        return "aes50";
    default:
        return "unknown";
    }
}

// Tests bit `port` of the mask; render passes 0 for port 1. The cast to unsigned keeps a set sign
// bit from spreading on the shift, e.g. mask 0x05 with port 2 gives true.
const char* flag(int32_t mask, unsigned port) { return (uint32_t(mask) >> port) & 1u ? "true" : "false"; }

// Builds a deadline that many seconds from now; the fractional seconds are converted to the steady
// clock's own tick.
std::chrono::steady_clock::time_point after(double seconds)
{
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

const char* const ZentarStatusJson::_notAnsweringMessage = "The unit does not answer";

ZentarStatusJson::ZentarStatusJson(OscSocketKeeper* sockets) : ZentarOscClient("127.0.0.1", sockets)
{
    // The replies are served while read() waits for them, on the handler's thread.
    scanForDevices();
}

// The reply handler writes this object's record: a listening thread, if one was started, must end first.
ZentarStatusJson::~ZentarStatusJson() { joinListener(); }

std::optional<ControlProtocol::Status> ZentarStatusJson::read()
{
    // Each wait gives up after its own timeout. When discovery finds no unit within
    // _connectTimeout seconds, no request is sent and nothing is returned.
    if (!waitUntil(after(_connectTimeout), [this] { return connectedWhileLocked(); }))
        return std::nullopt;
    requestStatus();
    if (!waitUntil(after(_replyTimeout), [this] { return _status.has_value(); }))
        return std::nullopt;
    // The lock is taken again for the copy, because the listening thread may write _status after
    // the wait returns.
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _status;
}

void ZentarStatusJson::statusReply(const WOscMessage& message, const WOscTimeTag&, const OscNetAddress&)
{
    // A message that does not decode is ignored, so read() keeps waiting and times out rather than
    // rendering a partial status.
    std::optional<ControlProtocol::Status> status = ControlProtocol::Status::decode(message);
    if (!status)
        return;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Written under the lock and notified after it is released, matching waiters that test
        // their condition with _stateMutex held.
        _status = std::move(status);
    }
    _stateChanged.notify_all();
}

std::string ZentarStatusJson::quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ZentarStatusJson::render(const ControlProtocol::Status& status)
{
    std::string out = "{\"ports\":[";
    // Eight ports, numbered 1 to 8 in the JSON but read from bits 0 to 7 of each mask.
    for (unsigned port = 0; port < 8; ++port) {
        if (port)
            out += ",";
        out += "{\"port\":" + std::to_string(port + 1) + ",\"data\":" + flag(status.localData, port) +
               ",\"audio\":" + flag(status.localAudio, port) + ",\"remoteData\":" + flag(status.remoteData, port) +
               ",\"remoteAudio\":" + flag(status.remoteAudio, port) + "}";
    }
    out += "],\"snake\":{\"state\":" + quoted(snakeStateName(status.snakeState)) +
           ",\"source\":" + quoted(snakeSourceName(status.snakeSource)) +
           ",\"fibre\":" + quoted(fibreModeName(status.fibreMode)) + "}";
    // A syncPort outside 1 to 8, e.g. 0, is written as JSON null instead of a number.
    out += ",\"clock\":{\"source\":" + quoted(clockSourceName(status.clockSource)) + ",\"syncPort\":" +
           (status.syncPort >= 1 && status.syncPort <= 8 ? std::to_string(status.syncPort) : std::string("null")) +
           "}";
    out += ",\"sampleRate\":" + std::to_string(status.sampleRate);
    out += ",\"panel\":[" + quoted(status.lcdLine1) + "," + quoted(status.lcdLine2) + "]}";
    return out;
}

std::string ZentarStatusJson::renderError(const std::string& message) { return "{\"error\":" + quoted(message) + "}"; }
