// General-purpose timer in PWM mode.
#include "chip/hal_tim.hpp"

namespace {
constexpr uint32_t kSlaveModeTrigger = 6u; // SMS = 110: counter started by a trigger

// Channels are coded 0, 4, 8 and 12, so the two low bits must be clear and a shift by two gives
// the index: code 8 is index 2, which uses CCR3.
bool validChannel(uint32_t channel) { return channel <= TIM_CHANNEL_4 && (channel & 3u) == 0u; }
uint32_t channelIndex(uint32_t channel) { return channel >> 2; }

// Each CCMR register holds two channels, the odd index in the upper byte of the pair.
chip::Reg& ccmr(TIM_TypeDef* tim, uint32_t index) { return index < 2u ? tim->CCMR1 : tim->CCMR2; }
chip::Reg& ccr(TIM_TypeDef* tim, uint32_t index) {
    switch (index) {
    case 0:
        return tim->CCR1;
    case 1:
        return tim->CCR2;
    case 2:
        return tim->CCR3;
    default:
        return tim->CCR4;
    }
}
} // namespace

extern "C" {
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim) {
    // CounterMode is ORed into CR1 unmasked, so bits outside direction and centre alignment are
    // refused. Prescaler must fit its 16-bit register.
    if (htim == nullptr || htim->Instance == nullptr || htim->Init.Prescaler > 0xFFFFu ||
        (htim->Init.CounterMode & ~(TIM_CR1_DIR | TIM_CR1_CMS)) != 0u) {
        return HAL_ERROR;
    }
    if (htim->State == HAL_TIM_STATE_RESET) {
        htim->Lock = HAL_UNLOCKED;
        HAL_TIM_PWM_MspInit(htim);
    }
    htim->State = HAL_TIM_STATE_BUSY;
    TIM_TypeDef* tim = htim->Instance;
    uint32_t cr1 = tim->CR1;
    cr1 &= ~(TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD | TIM_CR1_ARPE);
    cr1 |= htim->Init.CounterMode | (htim->Init.ClockDivision & TIM_CR1_CKD) |
           (htim->Init.AutoReloadPreload & TIM_CR1_ARPE);
    tim->CR1 = cr1;
    tim->ARR = htim->Init.Period;
    tim->PSC = htim->Init.Prescaler;
    // Load prescaler and period now rather than at the first overflow.
    tim->EGR = TIM_EGR_UG;
    // The forced update can also raise the update flag, which would look like an elapsed period.
    // SR bits are cleared by writing 0, so the complement leaves the others alone.
    if ((tim->SR & TIM_SR_UIF) != 0u) {
        tim->SR = ~TIM_SR_UIF;
    }
    // HAL_TIM_PWM_Start accepts a channel only in this state.
    for (auto& state : htim->ChannelState) {
        state = HAL_TIM_CHANNEL_STATE_READY;
    }
    htim->State = HAL_TIM_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, const TIM_OC_InitTypeDef* sConfig,
                                            uint32_t Channel) {
    if (htim == nullptr || sConfig == nullptr || !validChannel(Channel) ||
        (sConfig->OCMode != TIM_OCMODE_PWM1 && sConfig->OCMode != TIM_OCMODE_PWM2)) {
        return HAL_ERROR;
    }
    if (!chip::tryLock(htim->Lock)) {
        return HAL_BUSY;
    }
    TIM_TypeDef* tim = htim->Instance;
    const uint32_t index = channelIndex(Channel);
    const uint32_t ccmrShift = (index & 1u) * 8u;
    const uint32_t ccerShift = index * 4u;
    tim->CCER &= ~(1u << ccerShift); // channel off while it changes
    // For index 1 the shift is 8 and the mask is 0x7300 plus bit 24, as the fourth mode bit sits
    // apart from the other three. CCxS becomes 0, which makes the channel an output; the hardware
    // lets it change only while the channel is off.
    const uint32_t modeMask = (0x73u << ccmrShift) | (1u << (16u + ccmrShift)); // OCxM, CCxS
    ccmr(tim, index) = (ccmr(tim, index) & ~modeMask) | (sConfig->OCMode << ccmrShift);
    // CCER gives each channel four bits, enable first and polarity second; for index 2 these are
    // bits 8 and 9. The channel stays off until HAL_TIM_PWM_Start.
    tim->CCER = (tim->CCER & ~(0x2u << ccerShift)) | ((sConfig->OCPolarity & 0x2u) << ccerShift);
    ccr(tim, index) = sConfig->Pulse;
    ccmr(tim, index) |= 0x8u << ccmrShift; // preload: a new duty takes effect at the next period
    ccmr(tim, index) = (ccmr(tim, index) & ~(0x4u << ccmrShift)) | ((sConfig->OCFastMode & 0x4u) << ccmrShift);
    chip::unlock(htim->Lock);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t Channel) {
    if (htim == nullptr || !validChannel(Channel)) {
        return HAL_ERROR;
    }
    const uint32_t index = channelIndex(Channel);
    // Starting marks the channel busy, so a second start returns HAL_ERROR until HAL_TIM_PWM_Init
    // makes it ready again.
    if (htim->ChannelState[index] != HAL_TIM_CHANNEL_STATE_READY) {
        return HAL_ERROR;
    }
    htim->ChannelState[index] = HAL_TIM_CHANNEL_STATE_BUSY;
    TIM_TypeDef* tim = htim->Instance;
    tim->CCER |= 1u << (index * 4u);
    // In trigger mode the trigger sets the counter going, so setting CEN here would start it too
    // early.
    if ((tim->SMCR & TIM_SMCR_SMS) != kSlaveModeTrigger) {
        tim->CR1 |= TIM_CR1_CEN;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        const TIM_MasterConfigTypeDef* sMasterConfig) {
    if (htim == nullptr || sMasterConfig == nullptr) {
        return HAL_ERROR;
    }
    // Shares the lock with HAL_TIM_PWM_ConfigChannel: a call that interrupts the other on the same
    // handle gets HAL_BUSY and changes nothing.
    if (!chip::tryLock(htim->Lock)) {
        return HAL_BUSY;
    }
    htim->State = HAL_TIM_STATE_BUSY;
    TIM_TypeDef* tim = htim->Instance;
    tim->CR2 = (tim->CR2 & ~TIM_CR2_MMS) | (sMasterConfig->MasterOutputTrigger & TIM_CR2_MMS);
    tim->SMCR = (tim->SMCR & ~TIM_SMCR_MSM) | (sMasterConfig->MasterSlaveMode & TIM_SMCR_MSM);
    htim->State = HAL_TIM_STATE_READY;
    chip::unlock(htim->Lock);
    return HAL_OK;
}

__attribute__((weak)) void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef* htim) { static_cast<void>(htim); }
}
