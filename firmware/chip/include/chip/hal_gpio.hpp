#pragma once
// Pins and external interrupt lines.
#include "chip/hal_def.hpp"

struct GPIO_InitTypeDef {
    uint32_t Pin;       // mask of GPIO_PIN_x
    uint32_t Mode;      // GPIO_MODE_...
    uint32_t Pull;      // GPIO_NOPULL, GPIO_PULLUP, GPIO_PULLDOWN
    uint32_t Speed;     // GPIO_SPEED_FREQ_...
    uint32_t Alternate; // alternate function number (GPIO_AFx_...)
};

enum GPIO_PinState : uint32_t { GPIO_PIN_RESET = 0, GPIO_PIN_SET = 1 };

inline constexpr uint16_t GPIO_PIN_0 = 0x0001;
inline constexpr uint16_t GPIO_PIN_1 = 0x0002;
inline constexpr uint16_t GPIO_PIN_2 = 0x0004;
inline constexpr uint16_t GPIO_PIN_3 = 0x0008;
inline constexpr uint16_t GPIO_PIN_4 = 0x0010;
inline constexpr uint16_t GPIO_PIN_5 = 0x0020;
inline constexpr uint16_t GPIO_PIN_6 = 0x0040;
inline constexpr uint16_t GPIO_PIN_7 = 0x0080;
inline constexpr uint16_t GPIO_PIN_8 = 0x0100;
inline constexpr uint16_t GPIO_PIN_9 = 0x0200;
inline constexpr uint16_t GPIO_PIN_10 = 0x0400;
inline constexpr uint16_t GPIO_PIN_11 = 0x0800;
inline constexpr uint16_t GPIO_PIN_12 = 0x1000;
inline constexpr uint16_t GPIO_PIN_13 = 0x2000;
inline constexpr uint16_t GPIO_PIN_14 = 0x4000;
inline constexpr uint16_t GPIO_PIN_15 = 0x8000;
inline constexpr uint16_t GPIO_PIN_All = 0xFFFF;

// Mode word: bits 0..1 the MODER value, bit 4 open drain, bit 16 interrupt, bit 17 event,
// bit 20 rising edge, bit 21 falling edge, bit 28 routed through EXTI.
inline constexpr uint32_t GPIO_MODE_INPUT = 0x00000000u;
inline constexpr uint32_t GPIO_MODE_OUTPUT_PP = 0x00000001u;
inline constexpr uint32_t GPIO_MODE_OUTPUT_OD = 0x00000011u;
inline constexpr uint32_t GPIO_MODE_AF_PP = 0x00000002u;
inline constexpr uint32_t GPIO_MODE_AF_OD = 0x00000012u;
inline constexpr uint32_t GPIO_MODE_ANALOG = 0x00000003u;
inline constexpr uint32_t GPIO_MODE_IT_RISING = 0x10110000u;
inline constexpr uint32_t GPIO_MODE_IT_FALLING = 0x10210000u;
inline constexpr uint32_t GPIO_MODE_IT_RISING_FALLING = 0x10310000u;
inline constexpr uint32_t GPIO_MODE_EVT_RISING = 0x10120000u;
inline constexpr uint32_t GPIO_MODE_EVT_FALLING = 0x10220000u;
inline constexpr uint32_t GPIO_MODE_EVT_RISING_FALLING = 0x10320000u;

inline constexpr uint32_t GPIO_NOPULL = 0u;
inline constexpr uint32_t GPIO_PULLUP = 1u;
inline constexpr uint32_t GPIO_PULLDOWN = 2u;

inline constexpr uint32_t GPIO_SPEED_FREQ_LOW = 0u;
inline constexpr uint32_t GPIO_SPEED_FREQ_MEDIUM = 1u;
inline constexpr uint32_t GPIO_SPEED_FREQ_HIGH = 2u;
inline constexpr uint32_t GPIO_SPEED_FREQ_VERY_HIGH = 3u;

inline constexpr uint32_t GPIO_AF1_TIM2 = 1u;
inline constexpr uint32_t GPIO_AF7_USART1 = 7u;
inline constexpr uint32_t GPIO_AF9_LTDC = 9u;
inline constexpr uint32_t GPIO_AF12_FMC = 12u;
inline constexpr uint32_t GPIO_AF14_LTDC = 14u;

extern "C" {
// Configures every pin of `init->Pin`; the output latch is left as it is, so a pin switched to
// output drives the level last written at once.
void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, const GPIO_InitTypeDef* GPIO_Init);
void HAL_GPIO_DeInit(GPIO_TypeDef* GPIOx, uint32_t GPIO_Pin);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
// Clears the pending bit of the line, then calls HAL_GPIO_EXTI_Callback(GPIO_Pin).
void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin);
// Application hook; the library's own definition does nothing.
void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin);
}
