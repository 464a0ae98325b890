// Exception and interrupt handlers.
#include "board/board.hpp"

namespace {
// Faults and unexpected interrupts end here in an endless wait, while the peripheral interrupts
// are handed to the HAL with the handle their set-up filled.
[[noreturn]] void stop() {
    for (;;) {
        chip::waitHint();
    }
}
} // namespace

extern "C" {
void NMI_Handler(void) {}
void HardFault_Handler(void) { stop(); }
void MemManage_Handler(void) { stop(); }
void BusFault_Handler(void) { stop(); }
void UsageFault_Handler(void) { stop(); }
void SVC_Handler(void) {}
void DebugMon_Handler(void) {}
void PendSV_Handler(void) {}
void Default_Handler(void) { stop(); }

// Advances the tick behind HAL_Delay and the HAL timeouts; without it they would never expire.
void SysTick_Handler(void) { HAL_IncTick(); }

// Lines 9..5: only line 7 (the touch controller's interrupt) is in use.
void EXTI9_5_IRQHandler(void) { HAL_GPIO_EXTI_IRQHandler(INT_Pin); }

void FMC_IRQHandler(void) { HAL_SDRAM_IRQHandler(&hsdram1); }

void LTDC_IRQHandler(void) { HAL_LTDC_IRQHandler(&hltdc); }

void DMA2D_IRQHandler(void) { HAL_DMA2D_IRQHandler(&hdma2d); }
}
