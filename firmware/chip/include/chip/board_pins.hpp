#pragma once
// The board's pin names, shared by the board set-up, the touch driver and the backlight.
#include "chip/hal_gpio.hpp"

#define DISP_Pin GPIO_PIN_8
#define DISP_GPIO_Port GPIOI
#define RST_Pin GPIO_PIN_6
#define RST_GPIO_Port GPIOF
#define SCL_Pin GPIO_PIN_7
#define SCL_GPIO_Port GPIOF
#define SDA_Pin GPIO_PIN_8
#define SDA_GPIO_Port GPIOF
#define INT_Pin GPIO_PIN_7
#define INT_GPIO_Port GPIOD
#define INT_EXTI_IRQn EXTI9_5_IRQn
// Backlight level: TIM2 channel 4 compare register (duty = value / 1000).
#define DEV_BL_PIN (TIM2->CCR4)
