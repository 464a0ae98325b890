#pragma once
// The core's interrupt controller as device models see it, and the core's exception state.
//
// Devices drive interrupt request lines. A line is level sensitive: `setLine(irq, true)` makes the IRQ
// pending; while the line stays asserted the IRQ becomes pending again when its handler returns (as on
// the real NVIC). `pulse(irq)` pends it once (an edge). The firmware's side (enable, priority, pending
// and active registers, PRIMASK, SysTick, the system control block) is the core model in board.hpp.
//
// Exceptions are entered the way the core does: highest urgency first (lowest group priority with the
// 4 implemented priority bits and the programmed priority grouping, then sub-priority, then the lowest
// exception number); only one that is more urgent than the current execution priority pre-empts;
// PRIMASK blocks every configurable exception. The handler is called from the firmware's vector table
// on the host stack, so nesting is ordinary nested calls.
#include <array>
#include <cstdint>

namespace twin {

// Exception numbers of the core; IRQ n is exception 16 + n.
enum Exception : int {
    kNmi = 2, kHardFault = 3, kMemManage = 4, kBusFault = 5, kUsageFault = 6,
    kSvCall = 11, kDebugMon = 12, kPendSv = 14, kSysTick = 15, kFirstIrq = 16,
};

// Interrupt lines of the chip used by the board.
namespace irq {
constexpr int kExti0 = 6, kExti1 = 7, kExti2 = 8, kExti3 = 9, kExti4 = 10;
constexpr int kExti9_5 = 23;
constexpr int kTim2 = 28;
constexpr int kUsart1 = 37;
constexpr int kExti15_10 = 40;
constexpr int kFmc = 48;
constexpr int kLtdc = 88;
constexpr int kLtdcError = 89;
constexpr int kDma2d = 90;
constexpr int kCount = 150;
} // namespace irq

class Nvic {
public:
    // Device side.
    void setLine(int irq, bool asserted);
    void pulse(int irq);
    bool line(int irq) const { return valid(irq) && lines_[irq]; }

    // Observation (tests, reports).
    bool enabled(int irq) const { return valid(irq) && enabled_[irq]; }
    bool pending(int irq) const { return valid(irq) && pending_[irq]; }
    bool active(int irq) const { return valid(irq) && active_[irq]; }
    uint8_t priority(int irq) const; // as in the register: the upper 4 bits of the byte
    uint64_t entries(int irq) const { return valid(irq) ? entries_[irq] : 0; }

    static constexpr bool valid(int irq) { return irq >= 0 && irq < irq::kCount; }

private:
    friend class CoreModel;
    std::array<bool, irq::kCount> lines_{};
    std::array<bool, irq::kCount> enabled_{};
    std::array<bool, irq::kCount> pending_{};
    std::array<bool, irq::kCount> active_{};
    std::array<uint64_t, irq::kCount> entries_{};
    bool* dirty_ = nullptr; // set whenever something may have become takeable
    void markDirty() { if (dirty_) *dirty_ = true; }
};

} // namespace twin
