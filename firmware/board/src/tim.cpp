// Backlight PWM: TIM2 channel 4 at 1 kHz (100 MHz / 100 / 1000), pin GPIOA 3.
#include "board/board.hpp"

extern "C" {
// Sets up the timer that dims the backlight. HAL_TIM_PWM_Init calls HAL_TIM_PWM_MspInit back to
// start the timer clock, and HAL_TIM_MspPostInit connects the pin at the end. Nothing here starts
// the counter or the channel output; that is a separate step.
TIM_HandleTypeDef htim2;

void MX_TIM2_Init(void) {
    htim2.Instance = TIM2;
    // The counter divides by this value plus one, and likewise by Period plus one.
    htim2.Init.Prescaler = 99;
    htim2.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim2.Init.Period = 999;
    htim2.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim2.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_ENABLE;
    if (HAL_TIM_PWM_Init(&htim2) != HAL_OK) {
        Error_Handler();
    }

    TIM_MasterConfigTypeDef master{};
    master.MasterOutputTrigger = TIM_TRGO_RESET;
    master.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
    if (HAL_TIMEx_MasterConfigSynchronization(&htim2, &master) != HAL_OK) {
        Error_Handler();
    }

    TIM_OC_InitTypeDef oc{};
    oc.OCMode = TIM_OCMODE_PWM1;
    // The output is high while the counter is below 500 of 1000 steps, a duty of 50 %.
    oc.Pulse = 500;
    oc.OCPolarity = TIM_OCPOLARITY_HIGH;
    oc.OCFastMode = TIM_OCFAST_DISABLE;
    if (HAL_TIM_PWM_ConfigChannel(&htim2, &oc, TIM_CHANNEL_4) != HAL_OK) {
        Error_Handler();
    }
    // The pin is handed to the timer only after the channel is configured.
    HAL_TIM_MspPostInit(&htim2);
}

void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef* timHandle) {
    if (timHandle->Instance == TIM2) {
        __HAL_RCC_TIM2_CLK_ENABLE();
    }
}

void HAL_TIM_MspPostInit(TIM_HandleTypeDef* timHandle) {
    if (timHandle->Instance != TIM2) {
        return;
    }
    __HAL_RCC_GPIOA_CLK_ENABLE();
    GPIO_InitTypeDef init{};
    init.Pin = GPIO_PIN_3;
    init.Mode = GPIO_MODE_AF_PP;
    init.Pull = GPIO_NOPULL;
    init.Speed = GPIO_SPEED_FREQ_LOW;
    init.Alternate = GPIO_AF1_TIM2;
    HAL_GPIO_Init(GPIOA, &init);
}

void DEV_Set_PWM(uint32_t value) { DEV_BL_PIN = value; }
}
