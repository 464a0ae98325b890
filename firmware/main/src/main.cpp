// Start-up order of the board and the main loop.
#include <cstdio>

#include "GuiConfig.hpp"
#include "board/board.hpp"

#if defined(BOARD_TWIN) || !defined(__arm__)
#define main board_main
#endif

namespace {
// Not inlined: the set-up's structures live on the stack only while it runs, not under the main loop.
[[gnu::noinline]] void startUp() {
    SCB_EnableICache();
    SCB_EnableDCache();

    if (HAL_Init() != HAL_OK) {
        Error_Handler();
    }
    SystemClock_Config();

    MX_GPIO_Init();
    MX_FMC_Init();
    MX_USART1_UART_Init(); // the console works from here on
    MX_LTDC_Init();
    MX_DMA2D_Init();
    MX_TIM2_Init();
    MX_GUI_Init();

    std::puts("******** LTDC Example ********\r");

    HAL_GPIO_WritePin(DISP_GPIO_Port, DISP_Pin, GPIO_PIN_SET);
    if (HAL_TIM_PWM_Start(&htim2, TIM_CHANNEL_4) != HAL_OK) {
        Error_Handler();
    }
    DEV_Set_PWM(500);

    // The SDRAM gets its command sequence only now; nothing draws before the first refresh signal.
    BSP_LCD_Init();
    HAL_Delay(50);
}
} // namespace

int main(void) {
    startUp();
    for (;;) {
        MX_GUI_Process();
        chip::waitHint(); // a pass without a frame touches no register
    }
}

extern "C" void MX_GUI_Init(void) { gui_init(); }

extern "C" void MX_GUI_Process(void) { gui_taskEntry(); }
