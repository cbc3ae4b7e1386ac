#pragma once

#include <lo/lo_types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class OscNetAddress;
class OscNetAddressUdp;
class OscServerMethodCollection;
class OscSocketKeeper;
class WOscMessage;
class WOscNetReturn;

// What an OSC server over UDP shares: a liblo server that owns the socket and decodes
// datagrams (messages and bundles), the method collection that serves them, and sending from
// the same socket. One thread polls; any thread may send.
class OscServerUdpBase {
public:
    // Counters since construction.
    struct Status {
        uint64_t datagramsReceived = 0;
        uint64_t offendingPackets = 0;
        uint64_t nonmatchedMessages = 0;
        uint64_t datagramsSent = 0;
        uint64_t sendFailures = 0;
    };

    virtual ~OscServerUdpBase();
    OscServerUdpBase(const OscServerUdpBase&) = delete;
    OscServerUdpBase& operator=(const OscServerUdpBase&) = delete;

    // Decodes one datagram and runs the methods its messages address; a datagram that is not
    // OSC goes to HandleOffendingPackets, a message that no method takes to
    // HandleNonmatchedMessages.
    virtual void NetworkReceive(const char* data, int dataLen, const OscNetAddress& returnAddress);
    // Sends to a UDP return address; any other return address, or none, sends nothing.
    virtual void NetworkSend(const char* data, int dataLen, const WOscNetReturn* returnAddress);
    // Logs and drops a datagram that is not valid OSC.
    virtual void HandleOffendingPackets(const char* data, int dataLen, const std::string& reason,
                                        const OscNetAddress& returnAddress);
    // Logs and drops a message whose address no method matches.
    virtual void HandleNonmatchedMessages(const WOscMessage& message, const OscNetAddress& returnAddress);
    virtual Status GetStatus() const;
    // Serves every datagram waiting on the socket and returns without blocking; gives the
    // number of datagrams served.
    virtual int pollEthernet();
    // The same, but serves at most maximumDatagrams of them, so that a caller that must look at
    // something else (an abort) gets back control while a flood lasts.
    int pollEthernet(int maximumDatagrams);
    // Sends from the server's own socket, so that a peer answering the source port reaches
    // this server. Failures are logged.
    virtual void NetworkSend(const char* data, int dataLen, const OscNetAddressUdp& destination);

    // The collection is not owned; null detaches it.
    void setMethodCollection(OscServerMethodCollection* collection) { _methods = collection; }
    OscServerMethodCollection* getMethodCollection() const { return _methods; }
    // For waiting on several servers with poll().
    int getSocket() const;
    // The bound UDP port (the one the system chose when 0 was asked for).
    int getPort() const { return _port; }
    // Names the server in log lines ("OscServerUnicast port 10000").
    const std::string& getName() const { return _name; }
    // The socket is closed at the end rather than kept, though a keeper was given: for a
    // server whose socket did not serve (the next one opens and joins anew).
    void closeInsteadOfKeeping() { _keeper = nullptr; }

protected:
    // With a keeper, the liblo server is taken from it when it keeps one of the same kind, and
    // given back to it at the end instead of being closed.
    explicit OscServerUdpBase(OscSocketKeeper* keeper = nullptr);
    // Opens the liblo server; the constructor of each server kind calls it.
    virtual void NetworkInitUDP() = 0;
    // Takes the liblo server the keeper keeps under keeperKey, or runs a liblo server
    // constructor with this class's error handler and takes its result. Throws
    // std::runtime_error with failureText and liblo's error texts when it fails.
    void attachServer(const std::string& keeperKey, const std::function<lo_server(lo_err_handler)>& create,
                      const std::string& failureText);
    void setName(const std::string& name) { _name = name; }

private:
    static void libloError(int number, const char* message, const char* where);
    static int libloMethod(const char* path, const char* types, lo_arg** argv, int argc, lo_message message,
                           void* server);
    void dispatchMessage(const char* path, lo_message message);
    std::string describe(const OscNetAddress& address) const;

    lo_server _server = nullptr;
    OscSocketKeeper* _keeper;
    std::string _keeperKey;
    std::string _name;
    int _port = 0;
    OscServerMethodCollection* _methods = nullptr;
    std::unique_ptr<char[]> _receiveBuffer;
    std::vector<char> _dispatchCopy;  // what liblo decodes, on the polling thread
    // Set while liblo decodes a datagram on the polling thread.
    const OscNetAddress* _returnAddress = nullptr;
    // Why the datagram being decoded is not valid OSC, when liblo or the dispatch finds out.
    std::string _decodeError;

    std::atomic<uint64_t> _datagramsReceived{0};
    std::atomic<uint64_t> _offendingPackets{0};
    std::atomic<uint64_t> _nonmatchedMessages{0};
    std::atomic<uint64_t> _datagramsSent{0};
    std::atomic<uint64_t> _sendFailures{0};
};
