#pragma once

#include "libhwmap/RegisterModel.h"
#include "sim/DanteSimState.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The FPGA's serial port for the Dante module and the module behind it. Bytes written to the
// transmit register reach the module; a complete, sound request is recorded (unitsim show dante)
// and answered as the mode set with unitsim says, the answer's bytes appearing in the receive
// FIFO entries with their valid bit. The control register's restart bit rewinds the FIFO.
class DanteSerialModel : public RegisterModel {
public:
    DanteSerialModel();
    static std::unique_ptr<RegisterModel> create(HardwareMapping& section);

    void beforeRead(HardwareMapping& section, unsigned offset) override;
    void afterWrite(HardwareMapping& section, unsigned offset, unsigned value) override;

    // The answer the module gives to a request in a mode (no bytes for none).
    static std::vector<std::uint8_t> answer(unsigned type, DanteSimState::Mode mode);
    static std::vector<std::uint8_t> frame(unsigned type, const std::vector<std::uint8_t>& payload);
    static std::uint16_t crc16(const std::uint8_t* data, size_t length);

    static constexpr const char* _softwareVersion = "4.1.0.7";
    static constexpr const char* _danteCheck = "Dante module ready";

private:
    // Reads of the transmit status that find it busy after each byte in the slow mode.
    static constexpr unsigned _slowBusyReads = 3;

    void receive(HardwareMapping& section, std::uint8_t byte);
    void handleRequest(HardwareMapping& section);
    void putInFifo(HardwareMapping& section, const std::vector<std::uint8_t>& bytes);
    void drain(HardwareMapping& section);

    DanteSimState _state;
    std::vector<std::uint8_t> _request;
    // Answer bytes the FIFO has no room for yet.
    std::deque<std::uint8_t> _onTheLine;
    unsigned _writeIndex = 0;
    bool _restarting = false;
    unsigned _busyReads = 0;
};
