/*
 * Models the register sections of the switch management paths. Each model hooks reads or writes of
 * its section and works on PortSimState under its mutex. A command write runs at once and clears
 * its busy bit, unless unitsim has set a stall flag, in which case busy stays set. MdioModel sends
 * commands for the SMI address to smi(), which drives a short-lived MarvellChip over the shared
 * state, and serves other PHY addresses from a plain table. VitesseModel decodes block, subblock
 * and register from the parallel interface's registers. FibreTransceiverModel refreshes the power
 * registers before each read.
 */
#include "sim/SwitchModels.h"

#include "libhwmap/HardwareMapping.h"
#include "libhwmap/RegisterModels.h"
#include "ports/FpgaRegisters.h"
#include "sim/PortSimState.h"
#include "switch/SwitchRegisters.h"

namespace {

// peek and poke take the register's offset within the section plus the section's own offset in its
// page.
unsigned at(const HardwareMapping& section, unsigned offset) { return offset + section.getOffsetInPage(); }

// The Marvell chip's device registers with the side effects of its command registers.
class MarvellChip {
public:
    explicit MarvellChip(PortSimState::Switches& state) : _state(state) {}

    // Device and register are masked to five bits each, so device 0x22 reads device 2.
    uint16_t read(unsigned device, unsigned reg) const { return _state.marvell[device & 0x1F][reg & 0x1F]; }

    // The value is stored first, and a command with its busy bit set then runs on it. A write
    // without the busy bit only stores.
    void write(unsigned device, unsigned reg, uint16_t value)
    {
        using namespace Marvell;
        _state.marvell[device & 0x1F][reg & 0x1F] = value;
        if (device == global1Device && reg == vtuOperation && (value & vtuBusy))
            runVtu((value & vtuOpMask) >> vtuOpShift);
        else if (device == global1Device && reg == statsOperation && (value & statsBusy))
            runStats((value & statsOpMask) >> statsOpShift, value);
        else if (device == global2Device && reg == phyCommand && (value & phyBusy))
            runPhy(value);
    }

private:
    uint16_t& reg(unsigned device, unsigned r) { return _state.marvell[device][r]; }

    void runVtu(unsigned operation)
    {
        using namespace Marvell;
        uint16_t& vid = reg(global1Device, vtuVid);
        // Flush-all clears every VTU entry. Load/purge loads or purges one entry, and the valid
        // bit of the VID register chooses which.
        if (operation == vtuOpFlushAll) {
            for (auto& entry : _state.vtu)
                entry = {};
        } else if (operation == vtuOpLoadPurge) {
            auto& entry = _state.vtu[vid & vtuVidMask];
            entry.valid = (vid & vtuVidValid) ? 1 : 0;
            for (unsigned i = 0; i < vtuDataRegisters; ++i)
                entry.data[i] = reg(global1Device, vtuData0 + i);
        } else if (operation == vtuOpGetNext) {
            // From the id after the one given; 0xFFF starts from the lowest.
            unsigned start = (vid & vtuVidMask) == vtuVidMask ? 0 : (vid & vtuVidMask) + 1;
            vid = vtuVidMask;
            for (unsigned id = start; id <= vtuVidMask; ++id) {
                if (!_state.vtu[id].valid)
                    continue;
                vid = static_cast<uint16_t>(vtuVidValid | id);
                for (unsigned i = 0; i < vtuDataRegisters; ++i)
                    reg(global1Device, vtuData0 + i) = _state.vtu[id].data[i];
                break;
            }
        }
        // Busy is cleared after any operation, including unknown ones, so a poll never waits
        // forever.
        reg(global1Device, vtuOperation) &= ~vtuBusy;
    }

    void runStats(unsigned operation, uint16_t command)
    {
        using namespace Marvell;
        // The port field counts from 1: field 3 is port 2. Field 0 wraps to a large unsigned
        // value, fails the port < maximumPorts check and does nothing.
        unsigned port = ((command >> statsPortShift) & 0x1F) - 1;
        if (operation == statsOpCapturePort && port < maximumPorts) {
            _state.marvellCapturedPort = static_cast<uint16_t>(port);
        } else if (operation == statsOpFlushPort && port < maximumPorts) {
            for (auto& counter : _state.marvellCounters[port])
                counter = 0;
        } else if (operation == statsOpReadCounter && _state.marvellCapturedPort < maximumPorts) {
            // A counter is read from the port last captured. Its 32 bits are split across the high
            // and low 16-bit registers. With no port captured, those registers keep their old
            // values.
            uint32_t value = _state.marvellCounters[_state.marvellCapturedPort][command & statsPointerMask];
            reg(global1Device, statsCounterHigh) = static_cast<uint16_t>(value >> 16);
            reg(global1Device, statsCounterLow) = static_cast<uint16_t>(value);
        }
        reg(global1Device, statsOperation) &= ~statsBusy;
    }

    void runPhy(uint16_t command)
    {
        using namespace Marvell;
        unsigned phy = smiDevice(command);
        unsigned r = smiRegister(command);
        // Any operation other than read is taken as a write from phyData into the PHY.
        if ((command & smiOpMask) == smiOpRead)
            reg(global2Device, phyData) = _state.marvellPhys[phy][r];
        else
            _state.marvellPhys[phy][r] = reg(global2Device, phyData);
        reg(global2Device, phyCommand) &= ~phyBusy;
    }

    PortSimState::Switches& _state;
};

// The CPU's MII management registers: a command runs at once on the addressed device.
class MdioModel : public RegisterModel {
public:
    // A stalled controller stays busy.
    void beforeRead(HardwareMapping& section, unsigned offset) override
    {
        // Masking with ~3 accepts a read at any byte of the 32-bit status word. Status is
        // refreshed on each read: busy while stalled, 0 otherwise.
        if ((offset & ~3u) != CpuMii::status)
            return;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        section.poke(at(section, CpuMii::status), PortSimState::instance().switches.stallMii ? CpuMii::statusBusy : 0);
    }

    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override
    {
        if ((offset & ~3u) != CpuMii::command)
            return;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Switches& state = PortSimState::instance().switches;
        // While stalled, status stays busy and the command is dropped. It is not run later.
        if (state.stallMii)
            return;
        unsigned phy = CpuMii::phyOf(value);
        unsigned reg = CpuMii::registerOf(value) & 0x1F;
        bool read = value & CpuMii::commandRead;
        unsigned data = 0;
        // The data register is read first because a write command takes its value from it.
        section.peek(at(section, CpuMii::data), data);
        if (phy == SwitchModels::marvellSmiAddress)
            data = smi(state, reg, read, static_cast<uint16_t>(data));
        else if (read)
            data = state.mdioPhys[phy][reg];
        else
            state.mdioPhys[phy][reg] = static_cast<uint16_t>(data);
        // Only a read puts a result in the data register. A write leaves the value the CPU put
        // there.
        if (read)
            section.poke(at(section, CpuMii::data), data);
        section.poke(at(section, CpuMii::status), 0);
    }

private:
    // The chip's two multi-chip registers: data, and a command that runs on a device register.
    static unsigned smi(PortSimState::Switches& state, unsigned reg, bool read, uint16_t data)
    {
        using namespace Marvell;
        // Writing the data register stores the value. Reading it returns the stored value.
        // Registers other than data and command read 0.
        if (reg == smiDataRegister) {
            if (!read)
                state.marvellSmiData = data;
            return state.marvellSmiData;
        }
        if (reg != smiCommandRegister)
            return 0;
        // This value reaches the CPU only on a read, because afterWrite pokes the data register
        // only for reads.
        if (state.stallMarvell)
            return smiBusy;  // a stalled chip never finishes a command
        if (read)
            return 0;  // every command has finished by the time it is read
        // With busy set, a read command fetches the device register into the SMI data. A write
        // command stores the SMI data into the device register.
        if (data & smiBusy) {
            MarvellChip chip(state);
            if ((data & smiOpMask) == smiOpRead)
                state.marvellSmiData = chip.read(smiDevice(data), smiRegister(data));
            else
                chip.write(smiDevice(data), smiRegister(data), state.marvellSmiData);
        }
        return 0;
    }
};

class VitesseModel : public RegisterModel {
public:
    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override
    {
        using namespace Vitesse;
        // Only a write to the command register with the busy bit set starts an operation. While
        // stalled, that written busy bit simply stays.
        if ((offset & ~3u) != piCommand || !(value & piBusy))
            return;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        PortSimState::Switches& state = PortSimState::instance().switches;
        if (state.stallVitesse)
            return;  // the busy bit stays set
        unsigned block = 0, subblock = 0, reg = 0, data = 0;
        section.peek(at(section, piBlock), block);
        section.peek(at(section, piSubblock), subblock);
        section.peek(at(section, piRegister), reg);
        section.peek(at(section, piData), data);
        if (value & piWrite)
            write(state, block, subblock, reg, data);
        else
            section.poke(at(section, piData), read(state, block, subblock, reg));
        // Only the busy bit is cleared. The operation and write bits stay as the CPU wrote them.
        section.poke(at(section, piCommand), value & ~piBusy);
    }

private:
    static unsigned read(PortSimState::Switches& state, unsigned block, unsigned subblock, unsigned reg)
    {
        using namespace Vitesse;
        if (block == portBlock && subblock < maximumPorts && reg < 0x50)
            return state.vitessePorts[subblock][reg];
        // The VLAN access register always reads idle, so a poll sees each VLAN command finished.
        // It carries the port mask at the current index.
        if (block == analyzerBlock && subblock == 0 && reg == vlanAccess)
            return (state.vitesseVlans[state.vitesseVlanIndex] << vlanMaskShift) | vlanCommandIdle;
        if (block == analyzerBlock && subblock == 0 && reg == vlanIndex)
            return state.vitesseVlanIndex;
        if (block == miimBlock && subblock == 0 && reg == miimData)
            return state.vitesseMiimData;
        if (uint32_t* stored = generic(state, block, subblock, reg))
            return *stored;
        return 0;
    }

    // The store of the registers the model does not interpret; null outside it.
    static uint32_t* generic(PortSimState::Switches& state, unsigned block, unsigned subblock, unsigned reg)
    {
        // Registers outside 8 blocks, 32 subblocks and 256 registers read 0, and writes to them
        // are dropped.
        if (block >= 8 || subblock >= 32 || reg >= 256)
            return nullptr;
        return &state.vitesseRegisters[block][subblock][reg];
    }

    static void write(PortSimState::Switches& state, unsigned block, unsigned subblock, unsigned reg, unsigned data)
    {
        using namespace Vitesse;
        if (block == portBlock && subblock < maximumPorts && reg < 0x50) {
            // Counter clear zeroes counterCount words from counterBase. The written value itself
            // is not stored.
            if (reg == counterClear) {
                for (unsigned counter = 0; counter < counterCount; ++counter)
                    state.vitessePorts[subblock][counterBase + counter] = 0;
                return;
            }
            state.vitessePorts[subblock][reg] = data;
            // This records each port whose MAC configuration was written. Port 3 sets bit 0x8.
            if (reg == macConfig)
                state.vitesseMacWritten |= 1u << subblock;
        } else if (block == analyzerBlock && subblock == 0 && reg == vlanIndex) {
            state.vitesseVlanIndex = data & 0xFFF;
        } else if (block == analyzerBlock && subblock == 0 && reg == vlanAccess) {
            if ((data & vlanCommandMask) == vlanCommandWrite)
                state.vitesseVlans[state.vitesseVlanIndex] = (data >> vlanMaskShift) & vlanPortMask;
        } else if (block == miimBlock && subblock == 0 && reg == miimCommand) {
            // PHY is bits 21-25, register bits 16-20 and data bits 0-15. 0x00A30012 gives PHY 5,
            // register 3 and data 0x0012.
            unsigned phy = (data >> 21) & 0x1F;
            unsigned r = (data >> 16) & 0x1F;
            if (data & miimRead)
                state.vitesseMiimData = state.vitessePhys[phy][r];
            else
                state.vitessePhys[phy][r] = static_cast<uint16_t>(data & 0xFFFF);
        } else if (uint32_t* stored = generic(state, block, subblock, reg)) {
            *stored = data;
        }
    }
};

// The fibre transceiver's power registers, as unitsim set them.
class FibreTransceiverModel : public RegisterModel {
public:
    // Only the two power registers are refreshed, with the values unitsim last set. Other offsets
    // keep whatever they hold.
    void beforeRead(HardwareMapping& section, unsigned offset) override
    {
        using namespace FibreTransceiver;
        std::lock_guard<std::mutex> lock(PortSimState::mutex());
        const PortSimState::Fibre& fibre = PortSimState::instance().fibre;
        if ((offset & ~3u) == txPower)
            section.poke(at(section, txPower), fibre.txPower);
        else if ((offset & ~3u) == rxPower)
            section.poke(at(section, rxPower), fibre.rxPower);
    }
};

}  // namespace

std::vector<std::pair<std::string, RegisterModels::Factory>> SwitchModels::models()
{
    // The factories ignore the mapped section. Each call makes a new model with no state of its
    // own, since all state lives in PortSimState.
    return {
        {CpuMii::sectionName, [](HardwareMapping&) { return std::make_unique<MdioModel>(); }},
        {Vitesse::sectionName, [](HardwareMapping&) { return std::make_unique<VitesseModel>(); }},
        {FibreTransceiver::sectionName, [](HardwareMapping&) { return std::make_unique<FibreTransceiverModel>(); }},
    };
}

void SwitchModels::registerModels()
{
    // Touches the shared state once at registration, so it is in place before any model is made.
    PortSimState::instance();
    for (auto& model : models())
        RegisterModels::add(model.first, std::move(model.second));
}

void SwitchModels::unregisterModels()
{
    for (const auto& model : models())
        RegisterModels::remove(model.first);
}
