#pragma once
// The register cell: the one switch between the real chip and the board twin.
//
// On the target a register is a volatile word (wrapped, see below). In the twin it is a word-sized
// cell whose reads and writes go to the device model that owns its address, so that
// `LTDC->IER |= LTDC_IER_LIE` means the same in both worlds. Register blocks are laid out with this type at the chip's addresses.
#include <cstdint>

#if defined(BOARD_TWIN)
#include "chip/twin_hooks.hpp"

namespace chip {
class Reg {
public:
    Reg() = default;
    Reg(const Reg&) = delete;
    Reg& operator=(const Reg&) = delete;

    operator uint32_t() const { return twin::busRead(address()); }
    Reg& operator=(uint32_t v) { twin::busWrite(address(), v); return *this; }
    Reg& operator|=(uint32_t v) { return *this = (uint32_t(*this) | v); }
    Reg& operator&=(uint32_t v) { return *this = (uint32_t(*this) & v); }
    Reg& operator^=(uint32_t v) { return *this = (uint32_t(*this) ^ v); }
    Reg& operator+=(uint32_t v) { return *this = (uint32_t(*this) + v); }

private:
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(this); }
    uint32_t storage_; // backing word; the twin's bus owns its meaning
};
static_assert(sizeof(Reg) == 4);
} // namespace chip
#else
namespace chip {
// A volatile word. Wrapped rather than a plain `volatile uint32_t` so that compound assignments
// (`|=`, `&=`) mean one read and one write without the C++20 deprecation of volatile compound
// assignment, and so that the same expressions compile in every world.
class Reg {
public:
    Reg() = default;
    Reg(const Reg&) = delete;
    Reg& operator=(const Reg&) = delete;

    operator uint32_t() const { return value_; }
    Reg& operator=(uint32_t v) { value_ = v; return *this; }
    Reg& operator|=(uint32_t v) { value_ = value_ | v; return *this; }
    Reg& operator&=(uint32_t v) { value_ = value_ & v; return *this; }
    Reg& operator^=(uint32_t v) { value_ = value_ ^ v; return *this; }
    Reg& operator+=(uint32_t v) { value_ = value_ + v; return *this; }

private:
    volatile uint32_t value_;
};
static_assert(sizeof(Reg) == 4);
} // namespace chip
#endif
