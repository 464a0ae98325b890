/*
 * Describes the clock tree as plain request structs, the constants that fill them and the
 * operations that take them. A caller sets up the oscillators and PLL first, then the system clock
 * and bus dividers that run from them, then the kernel clocks of single peripherals. The frequency
 * functions go the other way and work out from the registers what is running. Many constants are
 * raw register field values, some already shifted into place and some not, so they can't be
 * swapped between fields. The macros at the end switch on a block's bus clock, which has to happen
 * before its registers are used.
 */
#pragma once
// Clocks and power: oscillators, PLLs, bus dividers, kernel clock selection, supply configuration and
// the peripheral clock enables.
#include "chip/hal_def.hpp"

// The source is divided by PLLM, multiplied by PLLN, then divided by PLLP, PLLQ or PLLR for each
// output. With the 8 MHz crystal, PLLM 1, PLLN 100 and PLLP 2 give 8 * 100 / 2 = 400 MHz.
struct RCC_PLLInitTypeDef {
    uint32_t PLLState;  // RCC_PLL_NONE, RCC_PLL_OFF, RCC_PLL_ON
    uint32_t PLLSource; // RCC_PLLSOURCE_...
    uint32_t PLLM;      // 1..63
    uint32_t PLLN;      // 4..512
    uint32_t PLLP;      // 2..128 (even) or 1
    uint32_t PLLQ;      // 1..128
    uint32_t PLLR;      // 1..128
    // Must match the frequency after PLLM: 8 MHz with PLLM 5 gives 1.6 MHz, which lies in range 0.
    uint32_t PLLRGE;    // RCC_PLL1VCIRANGE_x
    uint32_t PLLVCOSEL; // RCC_PLL1VCOWIDE, RCC_PLL1VCOMEDIUM
    // Adds PLLFRACN / 8192 to PLLN, so 4096 multiplies by a further half.
    uint32_t PLLFRACN;  // 0..8191
};

// OscillatorType can name several oscillators at once. The PLL has no bit there; its own PLLState
// stands in for one.
struct RCC_OscInitTypeDef {
    uint32_t OscillatorType; // RCC_OSCILLATORTYPE_... mask
    uint32_t HSEState;
    uint32_t LSEState;
    uint32_t HSIState;
    uint32_t HSICalibrationValue;
    uint32_t LSIState;
    uint32_t HSI48State;
    uint32_t CSIState;
    uint32_t CSICalibrationValue;
    RCC_PLLInitTypeDef PLL;
};

// The dividers form a chain: SYSCLKDivider gives the core clock, AHBCLKDivider divides that, and
// the APB dividers divide the AHB clock. From 400 MHz, RCC_SYSCLK_DIV1, RCC_HCLK_DIV2 and an APB
// divider of 2 give 400, 200 and 100 MHz.
struct RCC_ClkInitTypeDef {
    uint32_t ClockType;      // RCC_CLOCKTYPE_... mask
    uint32_t SYSCLKSource;   // RCC_SYSCLKSOURCE_...
    uint32_t SYSCLKDivider;  // RCC_SYSCLK_DIVx (D1CPRE)
    uint32_t AHBCLKDivider;  // RCC_HCLK_DIVx (HPRE)
    uint32_t APB3CLKDivider; // RCC_APB3_DIVx (D1PPRE)
    uint32_t APB1CLKDivider; // RCC_APB1_DIVx (D2PPRE1)
    uint32_t APB2CLKDivider; // RCC_APB2_DIVx (D2PPRE2)
    uint32_t APB4CLKDivider; // RCC_APB4_DIVx (D3PPRE)
};

// Same arithmetic as RCC_PLLInitTypeDef, but without a source field, because one source selection
// serves all the PLLs.
struct RCC_PLL3InitTypeDef {
    uint32_t PLL3M;
    uint32_t PLL3N;
    uint32_t PLL3P;
    uint32_t PLL3Q;
    uint32_t PLL3R;
    uint32_t PLL3RGE;
    uint32_t PLL3VCOSEL;
    uint32_t PLL3FRACN;
};

// LTDC has a selection bit but no source field: its pixel clock is wired to PLL3's R output, so
// the PLL3 values decide it.
struct RCC_PeriphCLKInitTypeDef {
    uint32_t PeriphClockSelection; // RCC_PERIPHCLK_... mask
    RCC_PLL3InitTypeDef PLL3;
    uint32_t FmcClockSelection;     // RCC_FMCCLKSOURCE_...
    uint32_t Usart16ClockSelection; // RCC_USART16CLKSOURCE_...
};

// One bit each, so they combine with |: HSE and HSI together are 0x03.
inline constexpr uint32_t RCC_OSCILLATORTYPE_NONE = 0x00u;
inline constexpr uint32_t RCC_OSCILLATORTYPE_HSE = 0x01u;
inline constexpr uint32_t RCC_OSCILLATORTYPE_HSI = 0x02u;
inline constexpr uint32_t RCC_OSCILLATORTYPE_LSE = 0x04u;
inline constexpr uint32_t RCC_OSCILLATORTYPE_LSI = 0x08u;
inline constexpr uint32_t RCC_OSCILLATORTYPE_CSI = 0x10u;
inline constexpr uint32_t RCC_OSCILLATORTYPE_HSI48 = 0x20u;

inline constexpr uint32_t RCC_HSE_OFF = 0u;
inline constexpr uint32_t RCC_HSE_ON = RCC_CR_HSEON;
// Bypass takes an external clock signal instead of a crystal, and the oscillator still has to be
// switched on, hence both bits.
inline constexpr uint32_t RCC_HSE_BYPASS = RCC_CR_HSEON | RCC_CR_HSEBYP;
inline constexpr uint32_t RCC_HSI_OFF = 0u;
inline constexpr uint32_t RCC_HSI_ON = RCC_CR_HSION;

// Request codes, not register bits. NONE is distinct from OFF and is 0, so a zero-filled struct
// does not ask for the PLL to be stopped.
inline constexpr uint32_t RCC_PLL_NONE = 0u;
inline constexpr uint32_t RCC_PLL_OFF = 1u;
inline constexpr uint32_t RCC_PLL_ON = 2u;

// PLLSRC field values.
inline constexpr uint32_t RCC_PLLSOURCE_HSI = 0u;
inline constexpr uint32_t RCC_PLLSOURCE_CSI = 1u;
inline constexpr uint32_t RCC_PLLSOURCE_HSE = 2u;
// Value 3 means no source here but the PLL in the SW field below, so the two sets must not be
// mixed.
inline constexpr uint32_t RCC_PLLSOURCE_NONE = 3u;

// Input ranges (RGE field) and VCO selection, the same encoding for every PLL.
inline constexpr uint32_t RCC_PLL1VCIRANGE_0 = 0u; // 1..2 MHz
inline constexpr uint32_t RCC_PLL1VCIRANGE_1 = 1u; // 2..4 MHz
inline constexpr uint32_t RCC_PLL1VCIRANGE_2 = 2u; // 4..8 MHz
inline constexpr uint32_t RCC_PLL1VCIRANGE_3 = 3u; // 8..16 MHz
inline constexpr uint32_t RCC_PLL1VCOWIDE = 0u;
inline constexpr uint32_t RCC_PLL1VCOMEDIUM = 1u;
inline constexpr uint32_t RCC_PLL3VCIRANGE_0 = 0u;
inline constexpr uint32_t RCC_PLL3VCIRANGE_1 = 1u;
inline constexpr uint32_t RCC_PLL3VCIRANGE_2 = 2u;
inline constexpr uint32_t RCC_PLL3VCIRANGE_3 = 3u;
inline constexpr uint32_t RCC_PLL3VCOWIDE = 0u;
inline constexpr uint32_t RCC_PLL3VCOMEDIUM = 1u;

inline constexpr uint32_t RCC_CLOCKTYPE_SYSCLK = 0x01u;
inline constexpr uint32_t RCC_CLOCKTYPE_HCLK = 0x02u;
inline constexpr uint32_t RCC_CLOCKTYPE_D1PCLK1 = 0x04u;
inline constexpr uint32_t RCC_CLOCKTYPE_PCLK1 = 0x08u;
inline constexpr uint32_t RCC_CLOCKTYPE_PCLK2 = 0x10u;
inline constexpr uint32_t RCC_CLOCKTYPE_D3PCLK1 = 0x20u;

// SW field values.
inline constexpr uint32_t RCC_SYSCLKSOURCE_HSI = 0u;
inline constexpr uint32_t RCC_SYSCLKSOURCE_CSI = 1u;
inline constexpr uint32_t RCC_SYSCLKSOURCE_HSE = 2u;
inline constexpr uint32_t RCC_SYSCLKSOURCE_PLLCLK = 3u;

// Divider constants are the register field values in place.
inline constexpr uint32_t RCC_SYSCLK_DIV1 = 0u << 8;
// The top bit of this four-bit field turns division on, which is why the codes jump from 0 to 8.
// The field starts at bit 8, so DIV2 is 0x800.
inline constexpr uint32_t RCC_SYSCLK_DIV2 = 8u << 8;
inline constexpr uint32_t RCC_SYSCLK_DIV4 = 9u << 8;
inline constexpr uint32_t RCC_HCLK_DIV1 = 0u;
// Same codes as above but unshifted, since this field starts at bit 0.
inline constexpr uint32_t RCC_HCLK_DIV2 = 8u;
inline constexpr uint32_t RCC_HCLK_DIV4 = 9u;
inline constexpr uint32_t RCC_HCLK_DIV8 = 10u;
inline constexpr uint32_t RCC_HCLK_DIV16 = 11u;
inline constexpr uint32_t RCC_APB3_DIV1 = 0u << 4;
// APB fields have three bits, so division starts at code 4: 4 divides by 2 and 5 by 4.
inline constexpr uint32_t RCC_APB3_DIV2 = 4u << 4;
inline constexpr uint32_t RCC_APB3_DIV4 = 5u << 4;
inline constexpr uint32_t RCC_APB1_DIV1 = 0u << 4;
inline constexpr uint32_t RCC_APB1_DIV2 = 4u << 4;
inline constexpr uint32_t RCC_APB1_DIV4 = 5u << 4;
inline constexpr uint32_t RCC_APB2_DIV1 = 0u << 8;
// Shifted by 8 where the other APB constants use 4: RCC_APB1_DIV2 is 0x40 and this is 0x400. All
// are uint32_t, so the compiler won't notice a mix-up.
inline constexpr uint32_t RCC_APB2_DIV2 = 4u << 8;
inline constexpr uint32_t RCC_APB2_DIV4 = 5u << 8;
inline constexpr uint32_t RCC_APB4_DIV1 = 0u << 4;
inline constexpr uint32_t RCC_APB4_DIV2 = 4u << 4;
inline constexpr uint32_t RCC_APB4_DIV4 = 5u << 4;

// Flash wait states. A higher count must be in place before the clock goes up, and a lower one may
// only follow once the clock has come down, or instruction fetches can return wrong data.
inline constexpr uint32_t FLASH_LATENCY_0 = 0u;
inline constexpr uint32_t FLASH_LATENCY_1 = 1u;
inline constexpr uint32_t FLASH_LATENCY_2 = 2u;
inline constexpr uint32_t FLASH_LATENCY_3 = 3u;
inline constexpr uint32_t FLASH_LATENCY_4 = 4u;
inline constexpr uint32_t FLASH_LATENCY_7 = 7u;

inline constexpr uint32_t RCC_PERIPHCLK_USART16 = 0x01u;
inline constexpr uint32_t RCC_PERIPHCLK_FMC = 0x02u;
inline constexpr uint32_t RCC_PERIPHCLK_LTDC = 0x04u;

// Being 0, the bus clock is what a zero-filled request struct selects.
inline constexpr uint32_t RCC_FMCCLKSOURCE_D1HCLK = 0u;
inline constexpr uint32_t RCC_FMCCLKSOURCE_PLL = 1u;
inline constexpr uint32_t RCC_FMCCLKSOURCE_PLL2 = 2u;
inline constexpr uint32_t RCC_FMCCLKSOURCE_CLKP = 3u;
inline constexpr uint32_t RCC_USART16CLKSOURCE_D2PCLK2 = 0u;
inline constexpr uint32_t RCC_USART16CLKSOURCE_PLL2 = 1u;
inline constexpr uint32_t RCC_USART16CLKSOURCE_PLL3 = 2u;
inline constexpr uint32_t RCC_USART16CLKSOURCE_HSI = 3u;
inline constexpr uint32_t RCC_USART16CLKSOURCE_CSI = 4u;
inline constexpr uint32_t RCC_USART16CLKSOURCE_LSE = 5u;

// Supply configuration (PWR_CR3 LDOEN/BYPASS).
inline constexpr uint32_t PWR_LDO_SUPPLY = PWR_CR3_LDOEN;
inline constexpr uint32_t PWR_EXTERNAL_SOURCE_SUPPLY = PWR_CR3_BYPASS;

// Timeouts in milliseconds.
inline constexpr uint32_t HSE_TIMEOUT_VALUE = 100u;
// Ticks are 1 ms steps, so a limit of 2 passed to chip::waitUntil ends after 1 to 2 ms. Such a
// wait needs a running tick, otherwise it can't time out.
inline constexpr uint32_t PLL_TIMEOUT_VALUE = 2u;
inline constexpr uint32_t CLOCKSWITCH_TIMEOUT_VALUE = 5000u;
inline constexpr uint32_t PWR_FLAG_SETTING_DELAY = 1000u;

extern "C" {
// Ready flags the twin's clock model must raise: HSERDY, PLLxRDY (after PLLxON), SWS (after SW),
// PWR CSR1 ACTVOSRDY (after a supply change), PWR D3CR VOSRDY.
HAL_StatusTypeDef HAL_RCC_OscConfig(const RCC_OscInitTypeDef* RCC_OscInitStruct);
// FLatency is a FLASH_LATENCY_x value that suits the new AHB clock. SystemCoreClock changes with
// this call, so cycle counts worked out from it earlier are stale.
HAL_StatusTypeDef HAL_RCC_ClockConfig(const RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency);
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(const RCC_PeriphCLKInitTypeDef* PeriphClkInit);
HAL_StatusTypeDef HAL_PWREx_ConfigSupply(uint32_t SupplySource);

// Frequencies computed from the registers.
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);     // AHB
// Not always the rate of the timers on this bus: with the reset setting of the timer prescaler,
// TIM2 counts at twice this value when APB1 is divided by 2.
uint32_t HAL_RCC_GetPCLK1Freq(void);    // APB1
uint32_t HAL_RCC_GetPCLK2Freq(void);    // APB2
uint32_t HAL_RCC_GetD1PCLK1Freq(void);  // APB3
uint32_t HAL_RCC_GetD3PCLK1Freq(void);  // APB4
}

namespace chip {
// Output of PLL n (1..3), divider 'P', 'Q' or 'R', from the registers; 0 when off.
uint32_t pllOutputFreq(unsigned pll, char output);
// Re-derives SystemCoreClock and SystemD2Clock from the registers.
void updateCoreClock();
// Priority the tick was last given by HAL_InitTick (re-used when the clocks change).
uint32_t currentTickPriority();
} // namespace chip

// Peripheral clock enables.
#define __HAL_RCC_GPIOA_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOAEN)
// The bit is or-ed in, so other ports keep their clocks and repeating a call does no harm.
#define __HAL_RCC_GPIOB_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOCEN)
#define __HAL_RCC_GPIOD_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIODEN)
#define __HAL_RCC_GPIOE_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOEEN)
#define __HAL_RCC_GPIOF_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOFEN)
#define __HAL_RCC_GPIOG_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOGEN)
#define __HAL_RCC_GPIOH_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOHEN)
#define __HAL_RCC_GPIOI_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOIEN)
#define __HAL_RCC_GPIOJ_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOJEN)
#define __HAL_RCC_GPIOK_CLK_ENABLE() chip::enableClock(RCC->AHB4ENR, RCC_AHB4ENR_GPIOKEN)
#define __HAL_RCC_FMC_CLK_ENABLE() chip::enableClock(RCC->AHB3ENR, RCC_AHB3ENR_FMCEN)
#define __HAL_RCC_DMA2D_CLK_ENABLE() chip::enableClock(RCC->AHB3ENR, RCC_AHB3ENR_DMA2DEN)
// The block's registers can't be used after this until the clock is enabled again.
#define __HAL_RCC_DMA2D_CLK_DISABLE() chip::disableClock(RCC->AHB3ENR, RCC_AHB3ENR_DMA2DEN)
#define __HAL_RCC_LTDC_CLK_ENABLE() chip::enableClock(RCC->APB3ENR, RCC_APB3ENR_LTDCEN)
#define __HAL_RCC_TIM2_CLK_ENABLE() chip::enableClock(RCC->APB1LENR, RCC_APB1LENR_TIM2EN)
#define __HAL_RCC_USART1_CLK_ENABLE() chip::enableClock(RCC->APB2ENR, RCC_APB2ENR_USART1EN)
// SYSCFG holds the registers that choose which port drives an EXTI line, so pin interrupts need
// this clock during set-up.
#define __HAL_RCC_SYSCFG_CLK_ENABLE() chip::enableClock(RCC->APB4ENR, RCC_APB4ENR_SYSCFGEN)
// PLL source shared by all three PLLs.
#define __HAL_RCC_PLL_PLLSOURCE_CONFIG(source) \
    (RCC->PLLCKSELR = (RCC->PLLCKSELR & ~RCC_PLLCKSELR_PLLSRC) | ((source) << RCC_PLLCKSELR_PLLSRC_Pos))
