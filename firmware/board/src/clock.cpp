// Clock tree: 8 MHz crystal -> PLL1 800 MHz VCO -> 400 MHz core, 200 MHz AHB; PLL3 264 MHz VCO -> R 22 MHz
// pixel clock.
#include "board/board.hpp"

extern "C" void HAL_MspInit(void) { __HAL_RCC_SYSCFG_CLK_ENABLE(); }

extern "C" void SystemClock_Config(void) {
    if (HAL_PWREx_ConfigSupply(PWR_LDO_SUPPLY) != HAL_OK) {
        Error_Handler();
    }

    // Voltage scale 0: regulator scale 1 plus the overdrive.
    PWR->D3CR |= PWR_D3CR_VOS;
    static_cast<void>(static_cast<uint32_t>(PWR->D3CR));
    SYSCFG->PWRCR |= SYSCFG_PWRCR_ODEN;
    static_cast<void>(static_cast<uint32_t>(SYSCFG->PWRCR));
    // The regulator settles within microseconds; one that never does is reported like a failed library
    // call instead of holding start-up for ever without a word.
    constexpr uint32_t kVoltageTimeoutMs = 100u;
    if (!chip::waitUntil([] { return (PWR->D3CR & PWR_D3CR_VOSRDY) != 0u; }, kVoltageTimeoutMs)) {
        Error_Handler();
    }

    __HAL_RCC_PLL_PLLSOURCE_CONFIG(RCC_PLLSOURCE_HSE);

    RCC_OscInitTypeDef osc{};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    osc.PLL.PLLM = 4;
    osc.PLL.PLLN = 400;
    osc.PLL.PLLP = 2;
    osc.PLL.PLLQ = 2;
    osc.PLL.PLLR = 2;
    osc.PLL.PLLRGE = RCC_PLL1VCIRANGE_1;
    osc.PLL.PLLVCOSEL = RCC_PLL1VCOWIDE;
    osc.PLL.PLLFRACN = 0;
    if (HAL_RCC_OscConfig(&osc) != HAL_OK) {
        Error_Handler();
    }

    RCC_ClkInitTypeDef clk{};
    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2 |
                    RCC_CLOCKTYPE_D3PCLK1 | RCC_CLOCKTYPE_D1PCLK1;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.SYSCLKDivider = RCC_SYSCLK_DIV1;
    clk.AHBCLKDivider = RCC_HCLK_DIV2;
    clk.APB3CLKDivider = RCC_APB3_DIV2;
    clk.APB1CLKDivider = RCC_APB1_DIV4;
    clk.APB2CLKDivider = RCC_APB2_DIV2;
    clk.APB4CLKDivider = RCC_APB4_DIV2;
    if (HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2) != HAL_OK) {
        Error_Handler();
    }

    PeriphClock_Config(&kPixelClockPll);
}

extern "C" void PeriphClock_Config(const RCC_PLL3InitTypeDef* pll3) {
    RCC_PeriphCLKInitTypeDef periph{};
    periph.PeriphClockSelection = RCC_PERIPHCLK_LTDC | RCC_PERIPHCLK_FMC | RCC_PERIPHCLK_USART16;
    periph.PLL3 = *pll3;
    periph.FmcClockSelection = RCC_FMCCLKSOURCE_D1HCLK;
    periph.Usart16ClockSelection = RCC_USART16CLKSOURCE_D2PCLK2;
    if (HAL_RCCEx_PeriphCLKConfig(&periph) != HAL_OK) {
        Error_Handler();
    }
}
