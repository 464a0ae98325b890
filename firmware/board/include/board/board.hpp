#pragma once
// The board layer: start-up, peripheral set-up units, board support and the failure hook. main (the
// composition root, firmware/main) calls them in its start-up order.
#include <array>
#include <cstdint>

#include "chip/board_pins.hpp"
#include "chip/hal.hpp"

extern "C" {
// Prints "Error_Handler\r" and a newline on the console and returns: set-up goes on with the next step.
void Error_Handler(void);

// Clock, cache and memory set-up.
void SystemInit(void);
void SystemClock_Config(void);
// Kernel clocks (called by SystemClock_Config): the LTDC pixel clock from PLL3 programmed with `pll3`
// (its R output), the FMC's from HCLK, USART1's from PCLK2. Error_Handler when PLL3 does not lock.
void PeriphClock_Config(const RCC_PLL3InitTypeDef* pll3);

// Peripheral set-up units, in the order main calls them.
void MX_GPIO_Init(void);
void MX_FMC_Init(void);
void MX_USART1_UART_Init(void);
void MX_LTDC_Init(void);
void MX_DMA2D_Init(void);
void MX_TIM2_Init(void);
void HAL_FMC_MspInit(void);
void HAL_TIM_MspPostInit(TIM_HandleTypeDef* htim);

// Backlight level: TIM2 CCR4, duty = value / 1000 (0 off, 1000 or more fully on).
void DEV_Set_PWM(uint32_t value);

// Board support: SDRAM command sequence, LCD layers.
void BSP_SDRAM_Init(void);
void BSP_SDRAM_Initialization_sequence(uint32_t RefreshCount);
uint8_t BSP_LCD_Init(void);
void BSP_LCD_SelectLayer(uint32_t LayerIndex);
void BSP_LCD_SetLayerVisible(uint32_t LayerIndex, FunctionalState State);

// Exception and interrupt handlers (vector table slots).
void Reset_Handler(void);
void Default_Handler(void);
void NMI_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void SVC_Handler(void);
void DebugMon_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
void EXTI9_5_IRQHandler(void);
void FMC_IRQHandler(void);
void LTDC_IRQHandler(void);
void DMA2D_IRQHandler(void);
}

// PLL3 for the 22 MHz pixel clock: 8 MHz crystal / 4 = 2 MHz input (2-4 MHz range), x 132 = 264 MHz VCO
// (wide range, 192-836 MHz), R / 12 = 22 MHz. P and Q (132 MHz) stay off.
inline constexpr RCC_PLL3InitTypeDef kPixelClockPll{4u, 132u, 2u, 2u, 12u, RCC_PLL3VCIRANGE_1, RCC_PLL3VCOWIDE, 0u};

// Board-support LCD results.
inline constexpr uint8_t LCD_OK = 0;
inline constexpr uint8_t LCD_ERROR = 1;
inline constexpr uint8_t LCD_TIMEOUT = 2;

// SDRAM device values.
inline constexpr uint32_t REFRESH_COUNT = 0x0603u; // one refresh every 1540 SDRAM clocks (15.4 us)
inline constexpr uint32_t SDRAM_TIMEOUT = 0xFFFFu;
inline constexpr uint32_t SDRAM_MODEREG_BURST_LENGTH_1 = 0x0000u;
inline constexpr uint32_t SDRAM_MODEREG_BURST_LENGTH_2 = 0x0001u;
inline constexpr uint32_t SDRAM_MODEREG_BURST_LENGTH_4 = 0x0002u;
inline constexpr uint32_t SDRAM_MODEREG_BURST_LENGTH_8 = 0x0004u;
inline constexpr uint32_t SDRAM_MODEREG_BURST_TYPE_SEQUENTIAL = 0x0000u;
inline constexpr uint32_t SDRAM_MODEREG_BURST_TYPE_INTERLEAVED = 0x0008u;
inline constexpr uint32_t SDRAM_MODEREG_CAS_LATENCY_2 = 0x0020u;
inline constexpr uint32_t SDRAM_MODEREG_CAS_LATENCY_3 = 0x0030u;
inline constexpr uint32_t SDRAM_MODEREG_OPERATING_MODE_STANDARD = 0x0000u;
inline constexpr uint32_t SDRAM_MODEREG_WRITEBURST_MODE_PROGRAMMED = 0x0000u;
inline constexpr uint32_t SDRAM_MODEREG_WRITEBURST_MODE_SINGLE = 0x0200u;

// Board-support state.
extern "C" {
extern uint32_t ActiveLayer;
extern SDRAM_HandleTypeDef sdramHandle;
extern FMC_SDRAM_CommandTypeDef Command;
extern uint8_t FMC_Initialized;
}

// ---------------------------------------------------------------------------------------------------
// What the board twin uses
// ---------------------------------------------------------------------------------------------------
// One vector table entry: the initial stack pointer (entry 0) or a handler.
union VectorEntry {
    uintptr_t word;
    void (*handler)(void);
};

// The vector table: entry 0 the initial stack pointer, 1 Reset_Handler, 2..15 the core exceptions,
// 16 + n the handler of interrupt line n. Placed at the start of flash on the chip.
extern "C" const std::array<VectorEntry, chip::kVectorCount> board_vectorTable;

#if defined(BOARD_TWIN) || !defined(__arm__)
// On the host the firmware's main is board_main (the host program has its own main). In the twin,
// Reset_Handler() calls SystemInit() and then board_main(); it does not touch the stack or RAM.
extern "C" int board_main(void);
#endif
