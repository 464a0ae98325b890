#include "touch/DEV_Config.hpp"

#include "chip/cycle_counter.hpp"

void DEV_Set_GPIOMode(GPIO_TypeDef* GPIO_Port, uint16_t Pin, uint16_t mode) {
    GPIO_InitTypeDef init = {};
    init.Pin = Pin;
    if (mode == 1) {
        init.Mode = GPIO_MODE_INPUT;
    } else if (mode == 0) {
        init.Mode = GPIO_MODE_OUTPUT_PP;
    } else {
        return;
    }
    init.Pull = GPIO_PULLUP;
    init.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(GPIO_Port, &init);
}

void DEV_Delay_us(uint32_t us) {
    // On the core's cycle counter (started at reset), at the core clock of the moment.
    chip::delayCycles(us * (SystemCoreClock / 1'000'000u));
}
