/*
 * Keeps the Dante module's mode and a ring of recent requests in a shared-memory object as 32-bit
 * words: magic, mode, request count, then 64 slots of type and argument. The constructor opens or
 * creates the object and zeroes it unless the magic is already there. The first opener therefore
 * leaves the mode normal, and later openers keep what was set.
 */
#include "sim/DanteSimState.h"

#include "sim/SharedSection.h"

namespace {
const char* const modeNames[] = {"normal", "silent", "bad-crc", "wrong-type", "junk", "truncate", "slow"};
}

DanteSimState::DanteSimState()
    : _section(std::make_unique<SharedSection>(_sharedMemoryName, SharedSection::OpenOrCreate, _size))
{
    unsigned magic = 0;
    _section->read(_magicOffset, magic);
    if (magic == _magic)
        return;
    for (unsigned offset = 0; offset < _size; offset += 4)
        _section->write(offset, 0);
    _section->write(_magicOffset, _magic);
}

DanteSimState::~DanteSimState() = default;

const char* DanteSimState::modeName(Mode mode) { return mode < ModeCount ? modeNames[mode] : "unknown"; }

bool DanteSimState::modeFromName(const std::string& name, Mode& mode)
{
    for (unsigned i = 0; i < ModeCount; ++i) {
        if (name == modeNames[i]) {
            mode = Mode(i);
            return true;
        }
    }
    return false;
}

DanteSimState::Mode DanteSimState::getMode() const
{
    unsigned mode = Normal;
    _section->read(_modeOffset, mode);
    // A word outside the enum's range reads as normal.
    return mode < ModeCount ? Mode(mode) : Normal;
}

void DanteSimState::setMode(Mode mode) { _section->write(_modeOffset, mode); }

void DanteSimState::recordRequest(const Request& request)
{
    unsigned count = 0;
    _section->read(_countOffset, count);
    // The count itself never wraps to the ring: the slot is count mod 64, so the 65th request
    // overwrites the first slot.
    unsigned slot = _requestsOffset + 8 * (count % _requestsKept);
    _section->write(slot, request.type);
    _section->write(slot + 4, request.argument);
    _section->write(_countOffset, count + 1);
}

std::vector<DanteSimState::Request> DanteSimState::getRequests(unsigned& total) const
{
    total = 0;
    _section->read(_countOffset, total);
    unsigned kept = total < _requestsKept ? total : _requestsKept;
    std::vector<Request> requests;
    // Starts kept requests back from the total, e.g. total 70 reads requests 6 to 69, from slots 6
    // to 63 then 0 to 5.
    for (unsigned i = total - kept; i < total; ++i) {
        unsigned slot = _requestsOffset + 8 * (i % _requestsKept);
        Request request{0, 0};
        _section->read(slot, request.type);
        _section->read(slot + 4, request.argument);
        requests.push_back(request);
    }
    return requests;
}

void DanteSimState::clearRequests() { _section->write(_countOffset, 0); }
