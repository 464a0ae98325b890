#pragma once
// The core's data watchpoint and trace unit, as far as the firmware uses it: the cycle counter.
//
// CYCCNT counts core clock cycles, computed from virtual time at the RCC's core clock, while trace is
// enabled in the debug unit (DEMCR.TRCENA) and CTRL.CYCCNTENA is set. Writes to the unit's registers
// are ignored while its software lock is closed (LSR.SLK, opened by writing the key to LAR) or trace
// is disabled, so a firmware that misses a step sees a counter that stands still, as on the chip.
#include <cstdint>

#include "twin/board.hpp"

namespace twin {

class DwtModel final : public Device {
public:
    static constexpr uintptr_t kBase = 0xE0001000;
    enum : uint32_t { CTRL = 0x000, CYCCNT = 0x004, LAR = 0xFB0, LSR = 0xFB4 };
    static constexpr uint32_t kKey = 0xC5ACCE55u;

    explicit DwtModel(Board& board) : Device("dwt", kBase, 0x1000), board_(board) {}

    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    Change change(uint32_t offset) const override { return offset == CYCCNT ? Change::WithTime : Change::Fixed; }

    // The counter's value at time `t` (not before the last change of its set-up).
    uint32_t countAt(Time t) const;
    bool counting() const { return trace_ && (ctrl_ & 1u); }
    bool locked() const { return locked_; }

    // DEMCR.TRCENA written; the core clock changed.
    void traceEnabled(bool on);
    void clocksChanged();

private:
    void rebase(); // restarts the counter's line from its value now

    Board& board_;
    uint32_t ctrl_ = 0;
    bool locked_ = true;
    bool trace_ = false;
    Time anchor_ = 0;
    uint32_t anchorValue_ = 0;
    double hz_ = 0;
};

} // namespace twin
