#pragma once
// Our register-level peripheral library: every HAL_... operation the board layer, the touch driver
// and the GUI platform layer call, plus the handles the board layer owns.
#include "chip/hal_cortex.hpp"
#include "chip/hal_def.hpp"
#include "chip/hal_dma2d.hpp"
#include "chip/hal_gpio.hpp"
#include "chip/hal_ltdc.hpp"
#include "chip/hal_rcc.hpp"
#include "chip/hal_sdram.hpp"
#include "chip/hal_tim.hpp"
#include "chip/hal_uart.hpp"

// Handles defined by the board layer (firmware/board), filled by its set-up units and used by the
// interrupt handlers and the GUI platform layer.
extern "C" {
extern SDRAM_HandleTypeDef hsdram1;
extern LTDC_HandleTypeDef hltdc;
extern DMA2D_HandleTypeDef hdma2d;
extern TIM_HandleTypeDef htim2;
extern UART_HandleTypeDef huart1;
}
