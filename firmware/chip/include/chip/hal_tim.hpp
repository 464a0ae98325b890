/*
 * Declares the handle, settings and calls for PWM output on a general-purpose timer.
 * HAL_TIM_PWM_Init sets the time base shared by the four channels, HAL_TIM_PWM_ConfigChannel then
 * sets one channel's mode and duty, and HAL_TIM_PWM_Start makes it run. The handle holds one state
 * for the timer and one for each channel.
 */
#pragma once
// General-purpose timer in PWM mode.
#include "chip/hal_def.hpp"

struct TIM_Base_InitTypeDef {
    // The hardware divides by Prescaler + 1 and counts Period + 1 steps: 200 MHz with Prescaler
    // 199 and Period 999 gives 1 MHz, then 1 kHz PWM.
    uint32_t Prescaler;
    uint32_t CounterMode;
    uint32_t Period;
    uint32_t ClockDivision;
    uint32_t RepetitionCounter;
    // With preload on, a new period waits for the next update event, so the running cycle is not
    // cut short.
    uint32_t AutoReloadPreload;
};

struct TIM_OC_InitTypeDef {
    uint32_t OCMode;
    // Compare value in counter steps. In PWM1 counting up, 250 with Period 999 is 25 % duty; 0 is
    // constantly inactive, and a value above Period constantly active.
    uint32_t Pulse;
    uint32_t OCPolarity;
    uint32_t OCNPolarity;
    uint32_t OCFastMode;
    uint32_t OCIdleState;
    uint32_t OCNIdleState;
};

struct TIM_MasterConfigTypeDef {
    uint32_t MasterOutputTrigger;
    uint32_t MasterOutputTrigger2;
    uint32_t MasterSlaveMode;
};

enum HAL_TIM_StateTypeDef : uint32_t {
    HAL_TIM_STATE_RESET = 0,
    HAL_TIM_STATE_READY = 1,
    HAL_TIM_STATE_BUSY = 2,
    HAL_TIM_STATE_TIMEOUT = 3,
    HAL_TIM_STATE_ERROR = 4,
};

enum HAL_TIM_ChannelStateTypeDef : uint32_t {
    HAL_TIM_CHANNEL_STATE_RESET = 0,
    HAL_TIM_CHANNEL_STATE_READY = 1,
    HAL_TIM_CHANNEL_STATE_BUSY = 2,
};

struct TIM_HandleTypeDef {
    TIM_TypeDef* Instance;
    TIM_Base_InitTypeDef Init;
    HAL_LockTypeDef Lock;
    volatile HAL_TIM_StateTypeDef State;
    volatile HAL_TIM_ChannelStateTypeDef ChannelState[4];
};

inline constexpr uint32_t TIM_COUNTERMODE_UP = 0u;
inline constexpr uint32_t TIM_COUNTERMODE_DOWN = TIM_CR1_DIR;
inline constexpr uint32_t TIM_CLOCKDIVISION_DIV1 = 0u;
inline constexpr uint32_t TIM_CLOCKDIVISION_DIV2 = 1u << 8;
inline constexpr uint32_t TIM_CLOCKDIVISION_DIV4 = 2u << 8;
inline constexpr uint32_t TIM_AUTORELOAD_PRELOAD_DISABLE = 0u;
inline constexpr uint32_t TIM_AUTORELOAD_PRELOAD_ENABLE = TIM_CR1_ARPE;
inline constexpr uint32_t TIM_TRGO_RESET = 0u;
inline constexpr uint32_t TIM_TRGO_ENABLE = 1u << TIM_CR2_MMS_Pos;
inline constexpr uint32_t TIM_TRGO_UPDATE = 2u << TIM_CR2_MMS_Pos;
inline constexpr uint32_t TIM_MASTERSLAVEMODE_DISABLE = 0u;
inline constexpr uint32_t TIM_MASTERSLAVEMODE_ENABLE = TIM_SMCR_MSM;

// Output compare settings in the channel 1 position of CCMR1/CCER; shifted per channel.
inline constexpr uint32_t TIM_OCMODE_TIMING = 0x00u;
// PWM1 is active while the counter is below Pulse, PWM2 is its inverse. For channel 4 the shift is
// 8: 0x60 becomes 0x6000, inside TIM_CCMR2_OC4M.
inline constexpr uint32_t TIM_OCMODE_PWM1 = 0x60u;
inline constexpr uint32_t TIM_OCMODE_PWM2 = 0x70u;
inline constexpr uint32_t TIM_OCPOLARITY_HIGH = 0u;
// CCER shifts by the channel value itself: 0x2 << 0xC is bit 13, TIM_CCER_CC4P.
inline constexpr uint32_t TIM_OCPOLARITY_LOW = 0x2u;
inline constexpr uint32_t TIM_OCFAST_DISABLE = 0u;
inline constexpr uint32_t TIM_OCFAST_ENABLE = 0x4u;
inline constexpr uint32_t TIM_OCIDLESTATE_RESET = 0u;
inline constexpr uint32_t TIM_OCNIDLESTATE_RESET = 0u;
inline constexpr uint32_t TIM_OCNPOLARITY_HIGH = 0u;

// Steps of 4 serve as the CCER shift and as the byte offset from CCR1: 0x34 + 0xC = 0x40 is CCR4.
// Divided by 4 they give the index 0..3.
inline constexpr uint32_t TIM_CHANNEL_1 = 0x0u;
inline constexpr uint32_t TIM_CHANNEL_2 = 0x4u;
inline constexpr uint32_t TIM_CHANNEL_3 = 0x8u;
inline constexpr uint32_t TIM_CHANNEL_4 = 0xCu;

extern "C" {
// Calls HAL_TIM_PWM_MspInit on first use; programs prescaler, period, mode and loads them at once.
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, const TIM_OC_InitTypeDef* sConfig,
                                            uint32_t Channel);
// Enables the channel's output and starts the counter.
HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t Channel);
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        const TIM_MasterConfigTypeDef* sMasterConfig);
// Hook; the library's own definition does nothing.
void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef* htim);
}
