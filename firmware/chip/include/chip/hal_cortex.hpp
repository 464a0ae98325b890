#pragma once
// Interrupt controller and SysTick operations.
#include "chip/hal_def.hpp"

// AIRCR PRIGROUP values: group 4 = 4 bits of pre-emption priority, no sub-priority.
inline constexpr uint32_t NVIC_PRIORITYGROUP_0 = 7u;
inline constexpr uint32_t NVIC_PRIORITYGROUP_1 = 6u;
inline constexpr uint32_t NVIC_PRIORITYGROUP_2 = 5u;
inline constexpr uint32_t NVIC_PRIORITYGROUP_3 = 4u;
inline constexpr uint32_t NVIC_PRIORITYGROUP_4 = 3u;

extern "C" {
void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);
void HAL_NVIC_DisableIRQ(IRQn_Type IRQn);
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb);
}

namespace chip {
// The implemented priority value (0..15) for a pre-emption/sub-priority pair under `group`.
inline uint32_t encodePriority(uint32_t group, uint32_t preempt, uint32_t sub) {
    const uint32_t g = group & 7u;
    const uint32_t preemptBits = (7u - g) > NVIC_PRIO_BITS ? NVIC_PRIO_BITS : 7u - g;
    const uint32_t subBits = (g + NVIC_PRIO_BITS) < 7u ? 0u : g - 7u + NVIC_PRIO_BITS;
    return ((preempt & ((1u << preemptBits) - 1u)) << subBits) | (sub & ((1u << subBits) - 1u));
}
} // namespace chip
