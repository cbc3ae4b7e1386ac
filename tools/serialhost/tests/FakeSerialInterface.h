/*
 * A scripted serial line for tests. receiveByte serves a queue, while sendByte records every byte
 * and reassembles frames, calling the responder on each complete frame and queuing its answer to
 * be received. One mutex guards all state because the host's worker thread and the test thread
 * both call in. referenceCrc and makeFrame build frames as the module sends them, and textPayload
 * and intPayload build their payloads.
 */
#pragma once

#include "tools/serialhost/SerialInterfaceBase.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// A serial line the test scripts: bytes queued to be received, and what was sent. A responder,
// when given, sees every complete frame sent and may queue an answer.
class FakeSerialInterface : public SerialInterfaceBase {
public:
    using Responder = std::function<std::vector<unsigned char>(const std::vector<unsigned char>& request)>;

    int initialise() override { return 1; }
    int sendByte(unsigned char byte) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A refused byte returns -1 and is not recorded.
        if (_refuseSends)
            return -1;
        _sent.push_back(byte);
        _frame.push_back(byte);
        // A frame is complete when the end byte arrives and the collected size equals the
        // little-endian length plus 10; for example, a 4-byte payload completes at 14 bytes, so an
        // 0x7C earlier in the payload does not end it.
        if (byte == 0x7C && _frame.size() >= 10 && _frame.size() == size_t(_frame[5] | (_frame[6] << 8)) + 10) {
            ++_framesSent;
            if (_responder)
                for (unsigned char answer : _responder(_frame))
                    _toReceive.push_back(answer);
            _frame.clear();
        }
        return 1;
    }
    int receiveByte(unsigned char& byte) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Returning 0 when the queue is empty matches the base's result for nothing received.
        if (_toReceive.empty())
            return 0;
        byte = _toReceive.front();
        _toReceive.pop_front();
        return 1;
    }
    void setDeviceFileName(const std::string&) override {}

    void queue(const std::vector<unsigned char>& bytes)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _toReceive.insert(_toReceive.end(), bytes.begin(), bytes.end());
    }
    void setResponder(Responder responder)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _responder = std::move(responder);
    }
    void refuseSends(bool refuse)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _refuseSends = refuse;
    }
    std::vector<unsigned char> sent()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A copy is returned so the caller can read it outside the lock.
        return _sent;
    }
    unsigned framesSent()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _framesSent;
    }

private:
    std::mutex _mutex;
    std::deque<unsigned char> _toReceive;
    std::vector<unsigned char> _sent;
    std::vector<unsigned char> _frame;
    Responder _responder;
    bool _refuseSends = false;
    unsigned _framesSent = 0;
};

// CRC-16/ARC the table-free reflected way (polynomial 0xA001), independent of the host's form.
inline unsigned short referenceCrc(const std::vector<unsigned char>& bytes, size_t from, size_t length)
{
    // The CRC starts at 0, uses the reflected polynomial 0xA001 and has no final XOR; over
    // "123456789" it gives the standard check value 0xBB3D.
    unsigned crc = 0;
    for (size_t i = from; i < from + length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<unsigned short>(crc);
}

// A frame as the module sends it; crcDelta spoils the CRC, endByte replaces the end byte.
inline std::vector<unsigned char> makeFrame(unsigned type, const std::vector<unsigned char>& payload,
                                            unsigned crcDelta = 0, unsigned char endByte = 0x7C)
{
    std::vector<unsigned char> frame = {0x7D};
    for (int i = 0; i < 4; ++i)
        frame.push_back((type >> (8 * i)) & 0xFF);
    frame.push_back(payload.size() & 0xFF);
    frame.push_back((payload.size() >> 8) & 0xFF);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The CRC covers the 6 + N bytes of type, length and payload starting at index 1; crcDelta is
    // added afterwards, wrapping within 16 bits.
    unsigned short crc = static_cast<unsigned short>(referenceCrc(frame, 1, 6 + payload.size()) + crcDelta);
    frame.push_back(crc & 0xFF);
    // The CRC goes low byte first, like the other multi-byte fields.
    frame.push_back(crc >> 8);
    frame.push_back(endByte);
    return frame;
}

inline std::vector<unsigned char> textPayload(const std::string& text) { return {text.begin(), text.end()}; }
inline std::vector<unsigned char> intPayload(unsigned value)
{
    // The value's four bytes, least significant first.
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}
