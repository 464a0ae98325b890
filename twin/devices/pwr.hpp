#pragma once
// The PWR model: supply configuration and the voltage scale.
#include <array>
#include <cstdint>

#include "twin/board.hpp"

namespace twin {

class PwrModel final : public Device {
public:
    explicit PwrModel(Board& board);
    uint32_t read(uint32_t offset) override;
    Change change(uint32_t) const override { return Change::OnEvent; } // ready flags: settling events
    void write(uint32_t offset, uint32_t value) override;
    void overdriveChanged(); // SYSCFG PWRCR.ODEN written
    int voltageScale() const;  // 0 (overdrive) .. 3

private:
    void settle();
    Board& board_;
    uint32_t cr1_ = 0xF000C000, cr3_ = 0x00000006, d3cr_ = 0x00004000 | (1u << 13), cpucr_ = 0;
    std::array<uint32_t, 0x100> other_{};
    bool vosReady_ = true;
    EventId vosEvent_ = kNoEvent;
};

} // namespace twin
