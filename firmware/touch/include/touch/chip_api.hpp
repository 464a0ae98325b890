#pragma once
// What the touch path takes from the chip library: pins, their names on this board, the millisecond
// delay and the wait hint.
#include <cstdint>

#include "chip/wait_hint.hpp"  // before hal_def.hpp, whose wait helper uses it
#include "chip/hal_def.hpp"
#include "chip/hal_gpio.hpp"
#include "chip/regs.hpp"

// The touch controller's pins.
#ifndef RST_Pin
#define RST_Pin GPIO_PIN_6
#define RST_GPIO_Port GPIOF
#define SCL_Pin GPIO_PIN_7
#define SCL_GPIO_Port GPIOF
#define SDA_Pin GPIO_PIN_8
#define SDA_GPIO_Port GPIOF
#define INT_Pin GPIO_PIN_7
#define INT_GPIO_Port GPIOD
#define INT_EXTI_IRQn EXTI9_5_IRQn
#endif
