#include "touch/DEV_Config.hpp"

#include "chip/wait_hint.hpp"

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
    // 250 passes of the loop make a microsecond: 4 ns each
    chip::countedLoop(250u * us, 4);
}
