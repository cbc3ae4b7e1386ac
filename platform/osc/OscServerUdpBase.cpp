/*
 * Wraps one liblo UDP server per object: attachServer either takes an open server from an
 * OscSocketKeeper or creates one, then registers a single catch-all method whose user data is this
 * object. pollEthernet reads datagrams itself and passes each to NetworkReceive, which has liblo
 * decode a private copy. liblo then calls libloMethod, which calls dispatchMessage, which hands
 * each message to the method collection. While a datagram is being decoded, _returnAddress and
 * _decodeError let libloError tell a bad datagram apart from other liblo errors. The destructor
 * either closes the server or gives it back to the keeper under the same key it was taken with.
 */
#include "osc/OscServerUdpBase.h"

#include "framework/SystemLoggerSingleton.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscSocketKeeper.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"

#include <lo/lo.h>
#include <lo/lo_throw.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
// Larger than any IPv4 UDP payload, so MSG_TRUNC flags only what could never be OSC over UDP.
constexpr size_t receiveBufferSize = 65536;

// liblo reports errors of a server under construction with no context; they are gathered
// here for the exception text.
thread_local std::string* creationErrors = nullptr;
}  // namespace

// The receive buffer is not cleared: only what a datagram wrote is read from it, and a web
// server page builds two servers per view.
OscServerUdpBase::OscServerUdpBase(OscSocketKeeper* keeper)
    : _keeper(keeper), _receiveBuffer(new char[receiveBufferSize])
{
}

// A kept server must not call back into this object: its method goes with it.
OscServerUdpBase::~OscServerUdpBase()
{
    // The server is still null when attachServer threw during construction, so there is nothing to
    // close or keep.
    if (!_server)
        return;
    if (!_keeper) {
        lo_server_free(_server);
        return;
    }
    // A null path and null types remove the catch-all method added in attachServer, whose user
    // data points at this object being destroyed.
    lo_server_del_method(_server, nullptr, nullptr);
    // Clearing the context keeps libloError from later casting a pointer to this destroyed object.
    lo_server_set_error_context(_server, nullptr);
    _keeper->keep(_keeperKey, {_server, _port});
}

void OscServerUdpBase::attachServer(const std::string& keeperKey,
                                    const std::function<lo_server(lo_err_handler)>& create,
                                    const std::string& failureText)
{
    // Without a keeper, a default Kept has a null server, so a new server is always created.
    const OscSocketKeeper::Kept kept = _keeper ? _keeper->take(keeperKey) : OscSocketKeeper::Kept();
    lo_server server = kept.server;
    if (!server) {
        std::string errors;
        // The guard resets the thread_local pointer even when create throws, so it never outlives
        // the local string it points to.
        struct CreationScope {
            explicit CreationScope(std::string& errors) { creationErrors = &errors; }
            ~CreationScope() { creationErrors = nullptr; }
        };
        {
            CreationScope scope(errors);
            server = create(&OscServerUdpBase::libloError);
        }
        // The message gathers every liblo text reported during creation, for example "...cannot
        // open UDP port 80: <first>; <second>".
        if (!server)
            throw std::runtime_error(failureText + (errors.empty() ? std::string() : ": " + errors));
    }
    // Calling attachServer again replaces the earlier server and closes it.
    if (_server)
        lo_server_free(_server);
    _server = server;
    _keeperKey = keeperKey;
    // libloError finds this object again through lo_error_get_context.
    lo_server_set_error_context(_server, this);
    // Bundles are served as they arrive; their time tag goes to the handlers.
    lo_server_enable_queue(_server, 0, 1);
    // A null path and null type spec match every message, so every decoded message reaches
    // dispatchMessage.
    lo_server_add_method(_server, nullptr, nullptr, &OscServerUdpBase::libloMethod, this);
    // A kept socket had all this done when it was opened.
    if (kept.server) {
        // The port comes from the keeper because the kept socket was bound when it was first
        // opened.
        _port = kept.port;
        return;
    }
    // The web server replaces itself with the updater; the socket must not live on in it.
    fcntl(getSocket(), F_SETFD, FD_CLOEXEC);
    // getsockname gives the port actually bound, for example 54321 when 0 was requested; if it
    // fails, _port keeps its earlier value.
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(getSocket(), reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        _port = ntohs(bound.sin_port);
}

int OscServerUdpBase::getSocket() const
{
    return lo_server_get_socket_fd(_server);
}

// Reading here rather than through lo_server_recv_noblock gives the offending-packet path the
// bytes and the sender, tells over-long datagrams apart, and stops only when none is waiting.
int OscServerUdpBase::pollEthernet()
{
    return pollEthernet(0);
}

int OscServerUdpBase::pollEthernet(int maximumDatagrams)
{
    int served = 0;
    // A limit of 0 or less means no limit; a limit of 8 returns after 8 datagrams even if more are
    // waiting.
    while (maximumDatagrams <= 0 || served < maximumDatagrams) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        // MSG_TRUNC makes recvfrom return the datagram's real length even when it did not fit.
        // MSG_DONTWAIT keeps the call from blocking whatever mode the socket is in.
        ssize_t length = recvfrom(getSocket(), _receiveBuffer.get(), receiveBufferSize, MSG_DONTWAIT | MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
        // EINTR retries, EAGAIN or EWOULDBLOCK means the queue is empty and is a normal return,
        // and any other error is logged before returning.
        if (length < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                SystemLoggerSingleton::Instance().error("OscServerUdpBase::pollEthernet %s: receive failed: %s\n",
                                                        _name.c_str(), strerror(errno));
            return served;
        }
        // Every datagram read counts as served, offending ones included.
        ++served;
        // The address lives only for this iteration; NetworkReceive holds a pointer to it only
        // while liblo dispatches.
        OscNetAddressUdp returnAddress(this, from);
        // A 70000-byte datagram reports length 70000, which is greater than 65536. Only the first
        // 65536 bytes are passed on, and it is counted here because NetworkReceive is skipped.
        if (static_cast<size_t>(length) > receiveBufferSize) {
            ++_datagramsReceived;
            ++_offendingPackets;
            HandleOffendingPackets(_receiveBuffer.get(), static_cast<int>(receiveBufferSize),
                                   "datagram of " + std::to_string(length) + " bytes is too large", returnAddress);
            continue;
        }
        NetworkReceive(_receiveBuffer.get(), static_cast<int>(length), returnAddress);
    }
    return served;
}

void OscServerUdpBase::NetworkReceive(const char* data, int dataLen, const OscNetAddress& returnAddress)
{
    ++_datagramsReceived;
    // OSC packets are whole 4-byte words; a 10-byte datagram gives 10 % 4 == 2 and is rejected
    // before liblo sees it.
    if (!data || dataLen <= 0 || dataLen % 4 != 0) {
        ++_offendingPackets;
        HandleOffendingPackets(data, dataLen, "length is not a positive multiple of 4", returnAddress);
        return;
    }
    // liblo turns the arguments to host order in place; the copy's room is kept for the next.
    _dispatchCopy.assign(data, data + dataLen);
    _decodeError.clear();
    // While this is set, libloError stores its text in _decodeError instead of logging it, and
    // dispatchMessage reports the real sender. It is reset afterwards so calls made outside a
    // dispatch see neither.
    _returnAddress = &returnAddress;
    int result = lo_server_dispatch_data(_server, _dispatchCopy.data(), _dispatchCopy.size());
    _returnAddress = nullptr;
    // A datagram fails if liblo returns a negative result or if any message or error set
    // _decodeError, even when other messages in the same bundle were served. The original bytes,
    // not the copy liblo may have changed, go to the handler.
    if (result >= 0 && _decodeError.empty())
        return;
    ++_offendingPackets;
    HandleOffendingPackets(data, dataLen,
                           _decodeError.empty() ? "liblo error " + std::to_string(result) : _decodeError,
                           returnAddress);
}

void OscServerUdpBase::dispatchMessage(const char* path, lo_message message)
{
    // The fallback covers a dispatch that does not come through NetworkReceive.
    OscNetAddress unknownSender(this);
    const OscNetAddress& returnAddress = _returnAddress ? *_returnAddress : unknownSender;
    // liblo takes any address; OSC wants one that begins with '/'.
    if (path[0] != '/') {
        // Only the last such error is kept; NetworkReceive then reports the whole datagram once as
        // offending.
        _decodeError = std::string("address \"") + path + "\" does not begin with '/'";
        return;
    }
    // Exceptions must not cross liblo's C frames.
    try {
        // The message is cloned, so handlers may keep it after liblo frees its own.
        WOscMessage received(path, message);
        lo_timetag tag = lo_message_get_timestamp(message);
        WOscTimeTag timeTag(tag.sec, tag.frac);
        // With no collection attached, every message counts as nonmatched.
        if (_methods && _methods->dispatch(received, timeTag, returnAddress))
            return;
        ++_nonmatchedMessages;
        HandleNonmatchedMessages(received, returnAddress);
    } catch (const std::exception& exception) {
        // A throwing handler is only logged; it does not count as an offending or nonmatched
        // message.
        SystemLoggerSingleton::Instance().error("OscServerUdpBase::NetworkReceive %s: method for \"%s\" failed: %s\n",
                                                _name.c_str(), path, exception.what());
    } catch (...) {
        SystemLoggerSingleton::Instance().error(
            "OscServerUdpBase::NetworkReceive %s: method for \"%s\" failed with an unknown exception\n", _name.c_str(),
            path);
    }
}

// The base class only logs, so the bytes go unused; a derived class may use them.
void OscServerUdpBase::HandleOffendingPackets(const char*, int dataLen, const std::string& reason,
                                              const OscNetAddress& returnAddress)
{
    SystemLoggerSingleton::Instance().notice(
        "OscServerUdpBase::HandleOffendingPackets %s: dropped a %d-byte datagram from %s: %s\n", _name.c_str(), dataLen,
        describe(returnAddress).c_str(), reason.c_str());
}

void OscServerUdpBase::HandleNonmatchedMessages(const WOscMessage& message, const OscNetAddress& returnAddress)
{
    SystemLoggerSingleton::Instance().debug(1, "OscServerUdpBase::HandleNonmatchedMessages %s: no method for \"%s\" from %s\n",
                                            _name.c_str(), message.GetOscAddress().c_str(),
                                            describe(returnAddress).c_str());
}

void OscServerUdpBase::NetworkSend(const char* data, int dataLen, const WOscNetReturn* returnAddress)
{
    // A null pointer or a non-UDP return address casts to null, and nothing is sent or counted.
    auto* udp = dynamic_cast<const OscNetAddressUdp*>(returnAddress);
    if (udp)
        NetworkSend(data, dataLen, *udp);
}

void OscServerUdpBase::NetworkSend(const char* data, int dataLen, const OscNetAddressUdp& destination)
{
    if (!data || dataLen <= 0) {
        // An empty send counts as a send failure even though no system call is made.
        ++_sendFailures;
        SystemLoggerSingleton::Instance().error("OscServerUdpBase::NetworkSend %s: nothing to send to %s\n",
                                                _name.c_str(), describe(destination).c_str());
        return;
    }
    const sockaddr_in& to = destination.getSocketAddress();
    ssize_t sent;
    // An interrupted send is retried until it either completes or fails.
    do {
        sent = sendto(getSocket(), data, static_cast<size_t>(dataLen), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof(to));
    } while (sent < 0 && errno == EINTR);
    // A partial send counts as a failure and is logged as "short send".
    if (sent == dataLen) {
        ++_datagramsSent;
        return;
    }
    ++_sendFailures;
    SystemLoggerSingleton::Instance().error("OscServerUdpBase::NetworkSend %s: sending %d bytes to %s failed: %s\n",
                                            _name.c_str(), dataLen, describe(destination).c_str(),
                                            sent < 0 ? strerror(errno) : "short send");
}

OscServerUdpBase::Status OscServerUdpBase::GetStatus() const
{
    // Each counter is loaded on its own, so a send on another thread may land between two loads.
    Status status;
    status.datagramsReceived = _datagramsReceived;
    status.offendingPackets = _offendingPackets;
    status.nonmatchedMessages = _nonmatchedMessages;
    status.datagramsSent = _datagramsSent;
    status.sendFailures = _sendFailures;
    return status;
}

std::string OscServerUdpBase::describe(const OscNetAddress& address) const
{
    auto* udp = dynamic_cast<const OscNetAddressUdp*>(&address);
    // This is also the text used for the unknownSender fallback.
    if (!udp)
        return "an unknown sender";
    return udp->GetIPAddressString() + ":" + std::to_string(udp->getPort());
}

// Errors are routed in one of three ways: during creation they are appended to the creation errors
// and also logged; during a dispatch they become _decodeError and are logged later by the
// offending-packet path; otherwise they are only logged. Two creation errors "a" and "b" give "a;
// b".
void OscServerUdpBase::libloError(int number, const char* message, const char* where)
{
    // Called from liblo's C code: nothing may be thrown out of here.
    try {
        std::string text = message ? message : "unknown error";
        if (where)
            text += std::string(" (") + where + ")";
        auto* server = static_cast<OscServerUdpBase*>(lo_error_get_context());
        // A server under construction takes precedence over a context that happens to be
        // dispatching.
        if (!creationErrors && server && server->_returnAddress) {
            server->_decodeError = text;
            return;
        }
        if (creationErrors)
            *creationErrors += (creationErrors->empty() ? "" : "; ") + text;
        SystemLoggerSingleton::Instance().error("OscServerUdpBase::libloError liblo error %d: %s\n", number,
                                                text.c_str());
    } catch (...) {
    }
}

int OscServerUdpBase::libloMethod(const char* path, const char*, lo_arg**, int, lo_message message, void* server)
{
    static_cast<OscServerUdpBase*>(server)->dispatchMessage(path, message);
    // Returning 0 tells liblo the message was handled, so no further method is tried.
    return 0;
}
