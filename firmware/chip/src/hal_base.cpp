// Tick, start-up of the library and the interrupt controller operations.
#include "chip/hal_cortex.hpp"
#include "chip/hal_def.hpp"
#include "chip/hal_rcc.hpp"

extern "C" {
// Holds the clock values and the millisecond tick that the rest of the library relies on. HAL_Init
// sets the priority grouping, refreshes the core clock, starts the tick and then calls the board
// hook, in that order, because the tick period is derived from SystemCoreClock. HAL_IncTick
// advances uwTick, which HAL_GetTick and HAL_Delay read.
uint32_t SystemCoreClock = HSI_VALUE;
uint32_t SystemD2Clock = HSI_VALUE;
volatile uint32_t uwTick = 0;
}

namespace {
uint32_t tickPriority = (1u << NVIC_PRIO_BITS); // invalid until HAL_InitTick ran
}

extern "C" {
HAL_StatusTypeDef HAL_Init(void) {
    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
    chip::updateCoreClock();
    if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) {
        return HAL_ERROR;
    }
    HAL_MspInit();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
    if (SystemCoreClock < 1000u || TickPriority >= (1u << NVIC_PRIO_BITS)) {
        return HAL_ERROR;
    }
    // One interrupt per millisecond: a 64 MHz clock gives 64000 cycles per tick. SysTick_Config
    // sets a priority of its own, so the requested one must be applied afterwards.
    if (SysTick_Config(SystemCoreClock / 1000u) != 0u) {
        return HAL_ERROR;
    }
    HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0u);
    tickPriority = TickPriority;
    return HAL_OK;
}

void HAL_IncTick(void) { uwTick = uwTick + 1u; }

uint32_t HAL_GetTick(void) { return uwTick; }

void HAL_Delay(uint32_t Delay) {
    const uint32_t start = HAL_GetTick();
    uint32_t wait = Delay;
    // One tick more: the first boundary may come right after `start`.
    if (wait < HAL_MAX_DELAY) {
        wait += 1u;
    }
    // Unsigned subtraction survives the wrap of the counter: start 0xFFFFFFFE and now 1 give 3.
    while ((HAL_GetTick() - start) < wait) {
        chip::waitHint();
    }
}

__attribute__((weak)) void HAL_MspInit(void) {}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) { NVIC_SetPriorityGrouping(PriorityGroup); }

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
    NVIC_SetPriority(IRQn, chip::encodePriority(NVIC_GetPriorityGrouping(), PreemptPriority, SubPriority));
}

void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) { NVIC_EnableIRQ(IRQn); }

void HAL_NVIC_DisableIRQ(IRQn_Type IRQn) { NVIC_DisableIRQ(IRQn); }

uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) { return SysTick_Config(TicksNumb); }
}

namespace chip {
uint32_t currentTickPriority() {
    // Falls back to the default as long as no HAL_InitTick has succeeded.
    return tickPriority < (1u << NVIC_PRIO_BITS) ? tickPriority : TICK_INT_PRIORITY;
}
} // namespace chip
