#pragma once
// The Cortex-M7 core: interrupt numbers, PRIMASK and barrier intrinsics, NVIC and SysTick helpers and
// the cache enable sequences. On the chip these are single instructions or register accesses; in the
// twin PRIMASK goes through twin::setPrimask/getPrimask and everything else through the registers.
#include <cstdint>

#include "chip/regs.hpp"

// Exception and interrupt numbers (negative: core exceptions, 0..: peripheral interrupt lines).
enum IRQn_Type : int {
    NonMaskableInt_IRQn = -14,
    HardFault_IRQn = -13,
    MemoryManagement_IRQn = -12,
    BusFault_IRQn = -11,
    UsageFault_IRQn = -10,
    SVCall_IRQn = -5,
    DebugMonitor_IRQn = -4,
    PendSV_IRQn = -2,
    SysTick_IRQn = -1,
    EXTI0_IRQn = 6,
    EXTI9_5_IRQn = 23,
    TIM2_IRQn = 28,
    USART1_IRQn = 37,
    EXTI15_10_IRQn = 40,
    FMC_IRQn = 48,
    LTDC_IRQn = 88,
    LTDC_ER_IRQn = 89,
    DMA2D_IRQn = 90,
};

namespace chip {
// Peripheral interrupt lines of the MCU (vector table: 16 core entries, then these).
inline constexpr int kIrqCount = 150;
inline constexpr int kVectorCount = 16 + kIrqCount;

#if !defined(BOARD_TWIN) && !defined(__arm__)
// Host unit tests without the twin: PRIMASK is a plain word.
inline uint32_t hostPrimask = 0;
#endif
} // namespace chip

// ---------------------------------------------------------------------------------------------------
// Intrinsics
// ---------------------------------------------------------------------------------------------------
#if defined(BOARD_TWIN)
inline void __enable_irq() { twin::setPrimask(0); }
inline void __disable_irq() { twin::setPrimask(1); }
inline uint32_t __get_PRIMASK() { return twin::getPrimask(); }
inline void __set_PRIMASK(uint32_t v) { twin::setPrimask(v & 1u); }
inline void __DSB() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __ISB() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __DMB() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __NOP() {}
#elif defined(__arm__)
inline void __enable_irq() { __asm volatile("cpsie i" ::: "memory"); }
inline void __disable_irq() { __asm volatile("cpsid i" ::: "memory"); }
inline uint32_t __get_PRIMASK() {
    uint32_t v;
    __asm volatile("mrs %0, primask" : "=r"(v)::"memory");
    return v;
}
inline void __set_PRIMASK(uint32_t v) { __asm volatile("msr primask, %0" ::"r"(v) : "memory"); }
inline void __DSB() { __asm volatile("dsb 0xF" ::: "memory"); }
inline void __ISB() { __asm volatile("isb 0xF" ::: "memory"); }
inline void __DMB() { __asm volatile("dmb 0xF" ::: "memory"); }
inline void __NOP() { __asm volatile("nop"); }
#else
inline void __enable_irq() { chip::hostPrimask = 0; }
inline void __disable_irq() { chip::hostPrimask = 1; }
inline uint32_t __get_PRIMASK() { return chip::hostPrimask; }
inline void __set_PRIMASK(uint32_t v) { chip::hostPrimask = v & 1u; }
inline void __DSB() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __ISB() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __DMB() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __NOP() {}
#endif

// ---------------------------------------------------------------------------------------------------
// NVIC, system handler priorities, SysTick
// ---------------------------------------------------------------------------------------------------
inline void NVIC_SetPriorityGrouping(uint32_t group) {
    uint32_t v = SCB->AIRCR;
    v &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP);
    v |= SCB_AIRCR_VECTKEY | ((group & 7u) << SCB_AIRCR_PRIGROUP_Pos);
    SCB->AIRCR = v;
}

inline uint32_t NVIC_GetPriorityGrouping() { return (SCB->AIRCR & SCB_AIRCR_PRIGROUP) >> SCB_AIRCR_PRIGROUP_Pos; }

// `priority` is the implemented value (0..15); it lands in the upper bits of the priority byte.
inline void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
    const uint32_t byte = (priority << (8u - NVIC_PRIO_BITS)) & 0xFFu;
    if (irq >= 0) {
        const uint32_t n = static_cast<uint32_t>(irq);
        const uint32_t shift = (n % 4u) * 8u;
        NVIC->IPR[n / 4u] = (NVIC->IPR[n / 4u] & ~(0xFFu << shift)) | (byte << shift);
    } else {
        const uint32_t exc = (static_cast<uint32_t>(irq) & 0xFu); // 4..15
        const uint32_t index = (exc - 4u) / 4u;
        const uint32_t shift = ((exc - 4u) % 4u) * 8u;
        SCB->SHPR[index] = (SCB->SHPR[index] & ~(0xFFu << shift)) | (byte << shift);
    }
}

inline uint32_t NVIC_GetPriority(IRQn_Type irq) {
    uint32_t byte;
    if (irq >= 0) {
        const uint32_t n = static_cast<uint32_t>(irq);
        byte = (NVIC->IPR[n / 4u] >> ((n % 4u) * 8u)) & 0xFFu;
    } else {
        const uint32_t exc = (static_cast<uint32_t>(irq) & 0xFu);
        byte = (SCB->SHPR[(exc - 4u) / 4u] >> (((exc - 4u) % 4u) * 8u)) & 0xFFu;
    }
    return byte >> (8u - NVIC_PRIO_BITS);
}

// Set/clear-enable registers are write-one: a plain store touches only the named line.
inline void NVIC_EnableIRQ(IRQn_Type irq) {
    if (irq >= 0) {
        NVIC->ISER[static_cast<uint32_t>(irq) >> 5] = 1u << (static_cast<uint32_t>(irq) & 31u);
    }
}

inline void NVIC_DisableIRQ(IRQn_Type irq) {
    if (irq >= 0) {
        NVIC->ICER[static_cast<uint32_t>(irq) >> 5] = 1u << (static_cast<uint32_t>(irq) & 31u);
        __DSB();
        __ISB();
    }
}

inline uint32_t NVIC_GetEnableIRQ(IRQn_Type irq) {
    if (irq < 0) {
        return 0;
    }
    return (NVIC->ISER[static_cast<uint32_t>(irq) >> 5] >> (static_cast<uint32_t>(irq) & 31u)) & 1u;
}

inline void NVIC_SetPendingIRQ(IRQn_Type irq) {
    if (irq >= 0) {
        NVIC->ISPR[static_cast<uint32_t>(irq) >> 5] = 1u << (static_cast<uint32_t>(irq) & 31u);
    }
}

inline void NVIC_ClearPendingIRQ(IRQn_Type irq) {
    if (irq >= 0) {
        NVIC->ICPR[static_cast<uint32_t>(irq) >> 5] = 1u << (static_cast<uint32_t>(irq) & 31u);
    }
}

// Returns 0 on success, 1 if `ticks` does not fit the 24-bit reload register.
inline uint32_t SysTick_Config(uint32_t ticks) {
    if (ticks == 0u || (ticks - 1u) > SysTick_LOAD_RELOAD) {
        return 1u;
    }
    SysTick->LOAD = ticks - 1u;
    NVIC_SetPriority(SysTick_IRQn, (1u << NVIC_PRIO_BITS) - 1u);
    SysTick->VAL = 0u;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
    return 0u;
}

// ---------------------------------------------------------------------------------------------------
// Caches
// ---------------------------------------------------------------------------------------------------
inline void SCB_EnableICache() {
    if (SCB->CCR & SCB_CCR_IC) {
        return; // already on: invalidating again is harmless but pointless
    }
    __DSB();
    __ISB();
    SCB->ICIALLU = 0u;
    __DSB();
    __ISB();
    SCB->CCR |= SCB_CCR_IC;
    __DSB();
    __ISB();
}

inline void SCB_EnableDCache() {
    if (SCB->CCR & SCB_CCR_DC) {
        return; // invalidating a live data cache would lose dirty lines
    }
    SCB->CSSELR = 0u; // level 1 data cache
    __DSB();
    const uint32_t ccsidr = SCB->CCSIDR;
    uint32_t sets = (ccsidr & SCB_CCSIDR_NUMSETS) >> SCB_CCSIDR_NUMSETS_Pos;
    do {
        uint32_t ways = (ccsidr & SCB_CCSIDR_ASSOCIATIVITY) >> SCB_CCSIDR_ASSOCIATIVITY_Pos;
        do {
            SCB->DCISW = (sets << SCB_DCISW_SET_Pos) | (ways << SCB_DCISW_WAY_Pos);
        } while (ways-- != 0u);
    } while (sets-- != 0u);
    __DSB();
    SCB->CCR |= SCB_CCR_DC;
    __DSB();
    __ISB();
}
