/*
 * Simulates the serial link to the module. Bytes written to the transmit register collect in
 * _request until a whole frame arrives; handleRequest checks it, records it in the shared
 * DanteSimState and queues the answer in _onTheLine. drain moves queued bytes into the FIFO
 * entries of the mapped page. A control write with the restart bit rewinds the write index and
 * holds the drain until a later control write clears that bit. In the slow mode each transmitted
 * byte makes the next three status reads show busy.
 */
#include "sim/DanteSerialModel.h"

#include "libhwmap/HardwareMapping.h"
#include "tools/serialhost/DanteSerialRegisters.h"

#include <string>

using R = DanteSerialRegisters;

namespace {
constexpr std::uint8_t startByte = 0x7D;
constexpr std::uint8_t endByte = 0x7C;
// Start byte, four type bytes, two length bytes, two CRC bytes and the end byte: a frame is its
// payload plus ten.
constexpr size_t frameOverhead = 10;
constexpr size_t largestFrame = 512;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
// Little-endian bytes of a 32-bit value, e.g. 1 gives 01 00 00 00.
std::vector<std::uint8_t> integer(unsigned value)
{
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}
} // namespace

DanteSerialModel::DanteSerialModel() = default;

std::unique_ptr<RegisterModel> DanteSerialModel::create(HardwareMapping&) { return std::make_unique<DanteSerialModel>(); }

std::uint16_t DanteSerialModel::crc16(const std::uint8_t* data, size_t length)
{
    unsigned crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return std::uint16_t(crc);
}

std::vector<std::uint8_t> DanteSerialModel::frame(unsigned type, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> bytes = {startByte};
    for (std::uint8_t b : integer(type))
        bytes.push_back(b);
    bytes.push_back(std::uint8_t(payload.size()));
    bytes.push_back(std::uint8_t(payload.size() >> 8));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // The CRC covers everything after the start byte up to the end of the payload.
    std::uint16_t crc = crc16(bytes.data() + 1, bytes.size() - 1);
    bytes.push_back(std::uint8_t(crc));
    bytes.push_back(std::uint8_t(crc >> 8));
    bytes.push_back(endByte);
    return bytes;
}

std::vector<std::uint8_t> DanteSerialModel::answer(unsigned type, DanteSimState::Mode mode)
{
    // Types above 3 and the silent mode get no bytes, so nothing reaches the FIFO.
    if (type > 3 || mode == DanteSimState::Silent)
        return {};
    bool text = type == 2 || type == 3;
    if (mode == DanteSimState::WrongType)
        return text ? frame(4, integer(1)) : frame(5, bytesOf("unexpected"));
    std::vector<std::uint8_t> bytes =
        text ? frame(5, bytesOf(type == 2 ? _softwareVersion : _danteCheck)) : frame(4, integer(1));
    switch (mode) {
    case DanteSimState::BadCrc:
        // size - 3 is the CRC's low byte, which sits before its high byte and the end byte.
        bytes[bytes.size() - 3] ^= 0xFF;
        break;
    case DanteSimState::Junk:
        bytes.insert(bytes.begin(), {0x00, 0x55, endByte, 0xAA});
        break;
    case DanteSimState::Truncate:
        // Halving keeps only the start of the frame, e.g. a 14-byte integer answer becomes 7
        // bytes.
        bytes.resize(bytes.size() / 2);
        break;
    default:
        break;
    }
    return bytes;
}

void DanteSerialModel::beforeRead(HardwareMapping& section, unsigned offset)
{
    if (offset != R::_transmitStatus)
        return;
    bool busy = _busyReads > 0;
    if (busy)
        --_busyReads;
    // The status word is rewritten before every read, so it shows busy only while the slow-mode
    // countdown lasts.
    section.poke(section.getOffsetInPage() + offset, busy ? R::_transmitBusy : 0);
}

void DanteSerialModel::afterWrite(HardwareMapping& section, unsigned offset, unsigned value)
{
    if (offset == R::_transmitData) {
        if (_state.getMode() == DanteSimState::Slow)
            _busyReads = _slowBusyReads;
        receive(section, std::uint8_t(value));
        return;
    }
    if (offset != R::_control)
        return;
    if (value & R::_fifoRestart) {
        _restarting = true;
        _writeIndex = 0;
    } else if (_restarting) {
        _restarting = false;
        drain(section);
    }
}

void DanteSerialModel::receive(HardwareMapping& section, std::uint8_t byte)
{
    if (_request.empty() && byte != startByte)
        return;
    _request.push_back(byte);
    if (_request.size() < 7)
        return;
    // Once the length field is in, a zero length or a frame that would pass 512 bytes drops what
    // was collected, and the next start byte begins afresh.
    size_t length = _request[5] | (_request[6] << 8);
    if (length == 0 || length + frameOverhead > largestFrame) {
        _request.clear();
        return;
    }
    if (_request.size() == length + frameOverhead) {
        handleRequest(section);
        _request.clear();
    }
}

void DanteSerialModel::handleRequest(HardwareMapping& section)
{
    size_t length = _request.size() - frameOverhead;
    std::uint16_t crc = std::uint16_t(_request[7 + length] | (_request[8 + length] << 8));
    // A frame with a wrong end byte or CRC is dropped without being recorded or answered.
    if (_request.back() != endByte || crc != crc16(_request.data() + 1, 6 + length))
        return;
    unsigned type = _request[1] | (_request[2] << 8) | (_request[3] << 16) | (unsigned(_request[4]) << 24);
    unsigned argument = 0;
    // The argument is the payload's first bytes, up to four, little-endian; a shorter payload
    // leaves the high bytes zero.
    for (size_t i = 0; i < 4 && i < length; ++i)
        argument |= unsigned(_request[7 + i]) << (8 * i);
    _state.recordRequest({type, argument});
    putInFifo(section, answer(type, _state.getMode()));
}

void DanteSerialModel::putInFifo(HardwareMapping& section, const std::vector<std::uint8_t>& bytes)
{
    _onTheLine.insert(_onTheLine.end(), bytes.begin(), bytes.end());
    drain(section);
}

void DanteSerialModel::drain(HardwareMapping& section)
{
    // The FIFO fills up to its last entry; the rest waits on the line until the host restarts it.
    unsigned base = section.getOffsetInPage();
    while (!_onTheLine.empty() && !_restarting && _writeIndex < R::_fifoEntries) {
        unsigned offset = base + R::fifoEntryOffset(_writeIndex);
        unsigned entry = 0;
        section.peek(offset, entry);
        if (entry & R::_entryValid) {
            // The host has not taken this entry: the FIFO overflows and the byte is lost.
            section.poke(offset, entry | R::_entryFifoError);
            _onTheLine.pop_front();
            continue;
        }
        section.poke(offset, R::_entryValid | (unsigned(_onTheLine.front()) << R::_entryByteShift));
        _onTheLine.pop_front();
        ++_writeIndex;
    }
}
