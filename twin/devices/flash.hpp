#pragma once
// The embedded flash interface's registers (wait states).
#include <cstdint>

#include "twin/board.hpp"
#include "core/storage_device.hpp"

namespace twin {

class FlashModel final : public StorageDevice {
public:
    FlashModel() : StorageDevice("flash", 0x52002000, 0x400) { regs_[0] = 0x37; regs_[0x100 / 4] = 0x37; }
    void write(uint32_t offset, uint32_t value) override;
    uint32_t latency() const { return regs_[0] & 0xF; }
    ElectricalRules* rules = nullptr; // told of every latency change
};

} // namespace twin
