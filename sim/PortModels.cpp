/*
 * Simulates the FPGA's AES50 and snake port registers for test mode. Before the unit reads a
 * register, each model pokes a value into the section, computed from the shared PortSimState.
 * After the unit writes, the model copies the written value back into that state. Every hook holds
 * the per-process mutex while it touches the state. The set and snake readers first let SnakeCable
 * exchange state with a joined far end, so a read sees the partner's latest values. models() pairs
 * section names with factories; registerModels hands them to RegisterModels, and unregisterModels
 * removes the same names.
 */
#include "sim/PortModels.h"

#include "libhwmap/HardwareMapping.h"
#include "libhwmap/RegisterModels.h"
#include "ports/FpgaRegisters.h"
#include "sim/PortSimState.h"
#include "sim/SnakeCable.h"

namespace {

// Bounds the sync hunt and the number of per-port models; ports here are zero-based bit positions.
constexpr unsigned aes50Ports = 8;

// Link bits are reported inverted, so an up port reads as 0; bits 0x05 (ports 0 and 2 up) give
// 0xFA, and anything above bit 7 is dropped.
unsigned lowByteInverted(uint32_t bits) { return ~bits & 0xFFu; }

// Registers are at offsets from the requested physical address; peek and poke take offsets from
// the page.
unsigned at(const HardwareMapping& section, unsigned offset) { return offset + section.getOffsetInPage(); }

// One model serves the whole port set; besides the shared state it keeps the last hunted sync port
// in _syncPort.
class Aes50PortSetModel : public RegisterModel {
public:
    // Offsets are masked to their word, so a narrower read inside a register gets the same value;
    // unlisted registers are not poked and keep what the section holds.
    void beforeRead(HardwareMapping& section, unsigned offset) override
    {
        namespace reg = Aes50PortSetRegisters;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        SnakeCable::exchangeIfJoined(fpga);
        // A port counts as carrying audio only while its data link is also up.
        uint32_t audio = fpga.aes50AudioUp & fpga.aes50DataUp;
        switch (offset & ~3u) {
        case reg::status:
            // Busy follows the written reset bit alone, so it stays busy until the unit clears
            // that bit itself.
            section.poke(at(section, offset), (fpga.setControl & reg::controlReset) ? reg::statusResetBusy : 0);
            break;
        case reg::localStatus:
            // Low byte holds audio-down bits, next byte data-down bits: data 0x03 and audio 0x01
            // read as 0xFE | 0xFC << 8 = 0xFCFE.
            section.poke(at(section, offset), lowByteInverted(audio) | lowByteInverted(fpga.aes50DataUp) << 8);
            break;
        case reg::remoteStatus: {
            // The partner's links are encoded the same way, plus its sync port and clock code,
            // each cut to three bits.
            uint32_t partnerAudio = fpga.partnerAudioUp & fpga.partnerDataUp;
            section.poke(at(section, offset), lowByteInverted(partnerAudio) | lowByteInverted(fpga.partnerDataUp) << 8 |
                                                  (fpga.partnerSyncPort & 7u) << reg::remoteSyncPortShift |
                                                  (fpga.partnerClockCode & 7u) << reg::remoteClockSourceShift);
            break;
        }
        case reg::syncControl:
            section.poke(at(section, offset), syncControl(fpga, audio));
            break;
        default:
            break;
        }
    }

    void afterWrite(HardwareMapping&, unsigned offset, unsigned value) override
    {
        namespace reg = Aes50PortSetRegisters;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        switch (offset & ~3u) {
        case reg::control:
            fpga.setControl = value;
            break;
        case reg::sampleRate:
            fpga.setSampleRate = value;
            break;
        case reg::clockControl:
            fpga.setClockControl = value;
            break;
        case reg::syncControl:
            // The local sync port field cannot be written: those bits are dropped here and
            // syncControl fills in the current port on every read.
            fpga.setSyncControl = value & ~(7u << reg::localSyncPortShift);
            break;
        default:
            break;
        }
    }

private:
    // The FPGA hunts the group for the lowest port with audio and keeps the last one found.
    uint32_t syncControl(PortSimState::Fpga& fpga, uint32_t audio)
    {
        namespace reg = Aes50PortSetRegisters;
        uint32_t written = fpga.setSyncControl;
        // Without auto hunt, the port found last stays reported, which is 0 before any hunt.
        if (written & reg::autoHuntEnable) {
            // Only ports that are both in the written sync group and carrying audio qualify; with
            // none, _syncPort keeps its old value.
            uint32_t candidates = written & audio & reg::syncGroupMask;
            // The lowest qualifying port wins: candidates 0x0C select port 2.
            for (unsigned port = 0; port < aes50Ports; ++port) {
                if (candidates & (1u << port)) {
                    _syncPort = port;
                    break;
                }
            }
        }
        // Every read of syncControl publishes the chosen port to the far end when the snake is
        // joined.
        SnakeCable::publishSyncPortIfJoined(_syncPort);
        // The written bits come back unchanged with the port ORed into its field, e.g. port 2 as 2
        // << localSyncPortShift.
        return written | (_syncPort & 7u) << reg::localSyncPortShift;
    }

    // Held in the model rather than in PortSimState, so each new model starts again from port 0.
    unsigned _syncPort = 0;
};

// _port indexes the shared bit masks and the per-port arrays, 0 to 7.
class Aes50PortModel : public RegisterModel {
public:
    explicit Aes50PortModel(unsigned port) : _port(port) {}

    void beforeRead(HardwareMapping& section, unsigned offset) override
    {
        namespace reg = Aes50PortRegisters;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        bool data = fpga.aes50DataUp & (1u << _port);
        // Audio is reported only on top of a good data link.
        bool audio = data && (fpga.aes50AudioUp & (1u << _port));
        switch (offset & ~3u) {
        case reg::status:
            section.poke(at(section, offset),
                         (data ? reg::statusDataLinkGood : 0) | (audio ? reg::statusAudioLinkGood : 0));
            break;
        case reg::clockRate:
            section.poke(at(section, offset),
                         audio ? ((fpga.setSampleRate & Aes50PortSetRegisters::sampleRate96k) ? 96000 : 48000) : 0);
            break;
        case reg::ingressOctet:
            // Only the low byte is reported, matching the byte kept for egress.
            section.poke(at(section, offset), fpga.ingressOctet[_port] & 0xFFu);
            break;
        default:
            break;
        }
    }

    void afterWrite(HardwareMapping&, unsigned offset, unsigned value) override
    {
        namespace reg = Aes50PortRegisters;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        // Only control and egress octet are recorded; other offsets are ignored.
        if ((offset & ~3u) == reg::control)
            fpga.portControl[_port] = value;
        else if ((offset & ~3u) == reg::egressOctet)
            fpga.egressOctet[_port] = value & 0xFFu;
    }

private:
    unsigned _port;
};

// Answers the snake port set's status and button registers from shared state and records the
// unit's clock and rate settings.
class SnakePortSetModel : public RegisterModel {
public:
    void beforeRead(HardwareMapping& section, unsigned offset) override
    {
        namespace reg = SnakePortSetRegisters;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        SnakeCable::exchangeIfJoined(fpga);
        switch (offset & ~3u) {
        case reg::status: {
            // The PLL locks once the clock runs, and on the snake only while the snake is good.
            bool running = fpga.snakeControl & reg::controlClockEnable;
            // Any clock source other than torus slave locks unconditionally; torus slave locks
            // only while the snake is good.
            bool source = fpga.snakeClockSelect != reg::clockTorusSlave || fpga.snakeGood;
            section.poke(at(section, offset), running && source ? reg::statusPllLocked : 0);
            break;
        }
        case reg::buttons:
            // The button register shows only whether the simulated reset button is held.
            section.poke(at(section, offset), fpga.resetButton ? reg::resetButtonPressed : 0);
            break;
        default:
            break;
        }
    }

    void afterWrite(HardwareMapping&, unsigned offset, unsigned value) override
    {
        namespace reg = SnakePortSetRegisters;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        switch (offset & ~3u) {
        case reg::control:
            fpga.snakeControl = value;
            break;
        case reg::clockSelect:
            fpga.snakeClockSelect = value;
            break;
        case reg::sampleRate:
            fpga.snakeSampleRate = value;
            break;
        case reg::strandSlavePort:
            fpga.snakeStrandSlavePort = value;
            break;
        default:
            break;
        }
        // The far end learns the new clock source at once.
        SnakeCable::exchangeIfJoined(fpga);
    }
};

// Reports the snake link and fibre mode, and records only the PLL mode the unit writes.
class SnakePortModel : public RegisterModel {
public:
    void beforeRead(HardwareMapping& section, unsigned offset) override
    {
        namespace reg = SnakePortRegisters;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Fpga& fpga = PortSimState::instance().fpga;
        SnakeCable::exchangeIfJoined(fpga);
        switch (offset & ~3u) {
        case reg::status: {
            // Transceivers held in reset carry no link.
            bool inReset = fpga.snakeControl & SnakePortSetRegisters::controlTransceiverReset;
            // Link good needs the snake up and its transceivers out of reset; stable additionally
            // needs snakeStable.
            bool good = fpga.snakeGood && !inReset;
            section.poke(at(section, offset),
                         (good ? reg::statusLinkGood : 0) | (good && fpga.snakeStable ? reg::statusLinkStable : 0));
            break;
        }
        case reg::fibreMode:
            // The fibre mode is passed through as set with unitsim.
            section.poke(at(section, offset), fpga.fibreMode);
            break;
        default:
            break;
        }
    }

    void afterWrite(HardwareMapping&, unsigned offset, unsigned value) override
    {
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        // No exchange with the far end follows this write, unlike the set model.
        if ((offset & ~3u) == SnakePortRegisters::pllMode)
            PortSimState::instance().fpga.snakePllMode = value;
    }
};

// Args are captured by value, so every call of the factory builds a fresh Model with the same
// arguments; the mapping passed in is not used.
template <class Model, class... Args>
RegisterModels::Factory factory(Args... args)
{
    return [args...](HardwareMapping&) { return std::make_unique<Model>(args...); };
}

}  // namespace

// Only the first port set and first snake section are modelled, plus one section per AES50 port.
std::vector<std::pair<std::string, RegisterModels::Factory>> PortModels::models()
{
    std::vector<std::pair<std::string, RegisterModels::Factory>> list = {
        {Aes50PortSetRegisters::sectionName(0), factory<Aes50PortSetModel>()},
        {SnakePortSetRegisters::sectionName(0), factory<SnakePortSetModel>()},
        {SnakePortRegisters::sectionName(0), factory<SnakePortModel>()},
    };
    for (unsigned port = 0; port < aes50Ports; ++port)
        list.emplace_back(Aes50PortRegisters::sectionName(port), factory<Aes50PortModel>(port));
    return list;
}

void PortModels::registerModels()
{
    // Opens the shared state now, resetting it if its magic does not match, so a failure to map it
    // throws from registration.
    PortSimState::instance();
    // models() builds fresh factories, which are moved into RegisterModels.
    for (auto& model : models())
        RegisterModels::add(model.first, std::move(model.second));
}

void PortModels::unregisterModels()
{
    // The list is rebuilt only for its names; the factories are discarded.
    for (const auto& model : models())
        RegisterModels::remove(model.first);
}
