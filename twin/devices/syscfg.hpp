#pragma once
// The SYSCFG model: EXTI port selection and the overdrive bit.
#include <cstdint>

#include "twin/board.hpp"
#include "core/storage_device.hpp"
#include "devices/pwr.hpp"

namespace twin {

class SyscfgModel final : public StorageDevice {
public:
    explicit SyscfgModel(Board& board) : StorageDevice("syscfg", 0x58000400, 0x400, &board, int(PeriphClock::Syscfg)) {}
    void write(uint32_t offset, uint32_t value) override;
    // Port (0 = A) selected for EXTI line `line` (0..15).
    int extiPort(int line) const { return int((regs_[(0x08 + 4 * (line / 4)) / 4] >> (4 * (line % 4))) & 0xF); }
    bool overdrive() const { return regs_[0x2C / 4] & 1; }
    PwrModel* pwr = nullptr;
};

} // namespace twin
