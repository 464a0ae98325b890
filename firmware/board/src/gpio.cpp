// General-purpose pins: display enable, touch controller reset, two-wire bus and interrupt.
#include "board/board.hpp"

extern "C" void MX_GPIO_Init(void) {
    __HAL_RCC_GPIOE_CLK_ENABLE();
    __HAL_RCC_GPIOI_CLK_ENABLE();
    __HAL_RCC_GPIOF_CLK_ENABLE();
    __HAL_RCC_GPIOH_CLK_ENABLE();
    __HAL_RCC_GPIOC_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_GPIOG_CLK_ENABLE();
    __HAL_RCC_GPIOD_CLK_ENABLE();

    // Levels first, so the pins come up driving them.
    HAL_GPIO_WritePin(DISP_GPIO_Port, DISP_Pin, GPIO_PIN_SET);
    HAL_GPIO_WritePin(RST_GPIO_Port, RST_Pin, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(SCL_GPIO_Port, SCL_Pin | SDA_Pin, GPIO_PIN_SET);

    GPIO_InitTypeDef init{};
    init.Pin = DISP_Pin;
    init.Mode = GPIO_MODE_OUTPUT_PP;
    init.Pull = GPIO_NOPULL;
    init.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(DISP_GPIO_Port, &init);

    // Mode, pull and speed carry over from the display pin.
    init.Pin = RST_Pin;
    HAL_GPIO_Init(RST_GPIO_Port, &init);

    // One call covers both bus lines, so SCL and SDA must sit on the same port.
    init.Pin = SCL_Pin | SDA_Pin;
    init.Pull = GPIO_PULLUP;
    HAL_GPIO_Init(SCL_GPIO_Port, &init);

    init = GPIO_InitTypeDef{};
    init.Pin = INT_Pin;
    init.Mode = GPIO_MODE_IT_FALLING;
    init.Pull = GPIO_PULLUP;
    HAL_GPIO_Init(INT_GPIO_Port, &init);

    // Less urgent than the display and memory interrupts, which use priority 0.
    HAL_NVIC_SetPriority(EXTI9_5_IRQn, 6, 0);
    HAL_NVIC_EnableIRQ(EXTI9_5_IRQn);
}
