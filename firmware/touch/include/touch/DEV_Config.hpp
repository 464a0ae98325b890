#pragma once
// Pin helpers of the touch path: the pins by their board names, a direction switch for the data line
// and the microsecond busy wait.
#include <cstdint>

#include "touch/chip_api.hpp"

#define DEV_RST_PIN RST_GPIO_Port, RST_Pin
#define DEV_INT_PIN INT_GPIO_Port, INT_Pin
#define DEV_SCL_PIN SCL_GPIO_Port, SCL_Pin
#define DEV_SDA_PIN SDA_GPIO_Port, SDA_Pin

// Re-initialises one pin with the pull-up at low speed: mode 0 = push-pull output, mode 1 = input.
// Any other mode leaves the pin alone. The output latch is kept, so an output drives at once the
// level last written.
void DEV_Set_GPIOMode(GPIO_TypeDef* GPIO_Port, uint16_t Pin, uint16_t mode);

// Busy wait of `us` microseconds on the core's cycle counter.
void DEV_Delay_us(uint32_t us);
