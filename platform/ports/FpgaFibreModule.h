#pragma once

class HardwareMapping;

// The fibre transceiver module of a snake port, read through the port's registers.
class FpgaFibreModule {
public:
    enum FibreMode { unknown = 0, singleMode = 1, multiMode = 2 };

    FpgaFibreModule(const HardwareMapping& portSection, unsigned offset);

    // The mode the module reports: 1 single-mode, 2 multi-mode; anything else is not a mode.
    int getFibreMode() const;

private:
    const HardwareMapping& _section;
    unsigned _offset;
};
