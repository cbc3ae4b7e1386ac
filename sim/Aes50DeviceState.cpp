/*
 * Keeps, for each AES50 port, the message to send and the last message received, in a shared
 * section opened by name so the unitsim commands and the device models see the same slots. Word 0
 * holds a magic value, and each port's block follows it; a slot is a sequence word, a length word
 * and the message bytes packed four to a word. Writers fill the bytes and length before raising
 * the sequence, and readers use the sequence to tell a new message from an old one.
 */
#include "sim/Aes50DeviceState.h"

#include "sim/SharedSection.h"

#include <cstring>

Aes50DeviceState::Aes50DeviceState()
    : _section(std::make_unique<SharedSection>(_sharedMemoryName, SharedSection::OpenOrCreate, _size))
{
    unsigned magic = 0;
    _section->read(0, magic);
    // A section already marked is kept as it is, so messages set by another opener survive.
    if (magic == _magic)
        return;
    for (unsigned offset = 0; offset < _size; offset += 4)
        _section->write(offset, 0);
    // The magic goes in after all words are zeroed, which leaves every sequence at 0, meaning no
    // message.
    _section->write(0, _magic);
}

Aes50DeviceState::~Aes50DeviceState() = default;

unsigned Aes50DeviceState::messageOffset(unsigned port, bool received)
{
    // Port 1's received slot, for example, starts at 4 + _portBytes + 4 * _messageWords.
    return 4 + port * _portBytes + (received ? 4 * _messageWords : 0);
}

void Aes50DeviceState::write(unsigned offset, const std::string& bytes)
{
    // Bytes are packed low byte first, and the whole area is written, so words past the text
    // become zero rather than keeping older bytes.
    for (unsigned i = 0; i < _messageLength; i += 4) {
        unsigned word = 0;
        for (unsigned b = 0; b < 4 && i + b < bytes.size(); ++b)
            word |= unsigned(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
        _section->write(offset + 8 + i, word);
    }
    _section->write(offset + 4, unsigned(bytes.size()));
    unsigned sequence = 0;
    _section->read(offset, sequence);
    // The sequence last: a reader that sees it new finds the message whole.
    _section->write(offset, sequence + 1);
}

Aes50DeviceState::Message Aes50DeviceState::read(unsigned offset) const
{
    Message message;
    unsigned length = 0;
    _section->read(offset, message.sequence);
    _section->read(offset + 4, length);
    // Clamped so a damaged length never reads past the slot.
    if (length > _messageLength)
        length = _messageLength;
    for (unsigned i = 0; i < length; ++i) {
        unsigned word = 0;
        // i & ~3 rounds down to the word that holds byte i.
        _section->read(offset + 8 + (i & ~3u), word);
        message.bytes.push_back(char((word >> (8 * (i % 4))) & 0xFF));
    }
    return message;
}

bool Aes50DeviceState::setMessageToSend(unsigned port, const std::string& bytes)
{
    if (port >= _ports || bytes.size() > _messageLength)
        return false;
    write(messageOffset(port, false), bytes);
    return true;
}

Aes50DeviceState::Message Aes50DeviceState::getMessageToSend(unsigned port) const
{
    return port < _ports ? read(messageOffset(port, false)) : Message();
}

void Aes50DeviceState::setReceivedMessage(unsigned port, const std::string& bytes)
{
    // An out-of-range port or an oversized message is dropped without a report.
    if (port < _ports && bytes.size() <= _messageLength)
        write(messageOffset(port, true), bytes);
}

Aes50DeviceState::Message Aes50DeviceState::getReceivedMessage(unsigned port) const
{
    return port < _ports ? read(messageOffset(port, true)) : Message();
}
