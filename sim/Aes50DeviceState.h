#pragma once

#include <memory>
#include <string>

class SharedSection;

// The devices plugged into the AES50 ports, as a person sees them: the message each one sends
// and the last message it received, in a shared-memory object of their own.
class Aes50DeviceState {
public:
    static constexpr const char* _sharedMemoryName = "/ZENTAR_SIM_AES50";
    static constexpr unsigned _ports = 8;
    static constexpr unsigned _messageLength = 64;

    struct Message {
        unsigned sequence = 0; // counts the messages set (to send) or taken (received)
        std::string bytes;
    };

    Aes50DeviceState();
    ~Aes50DeviceState();

    // False for a port out of range or a message over 64 bytes.
    bool setMessageToSend(unsigned port, const std::string& bytes);
    Message getMessageToSend(unsigned port) const;
    void setReceivedMessage(unsigned port, const std::string& bytes);
    Message getReceivedMessage(unsigned port) const;

private:
    static constexpr unsigned _magic = 0x41455331; // "AES1"
    // Per port: the message to send, then the message received; each a sequence, a length and
    // 64 bytes.
    static constexpr unsigned _messageWords = 2 + _messageLength / 4;
    static constexpr unsigned _portBytes = 2 * 4 * _messageWords;
    static constexpr unsigned _size = 4 + _ports * _portBytes;

    static unsigned messageOffset(unsigned port, bool received);
    void write(unsigned offset, const std::string& bytes);
    Message read(unsigned offset) const;

    std::unique_ptr<SharedSection> _section;
};
