#include "touch/Analog_I2C.hpp"

#include "touch/DEV_Config.hpp"

namespace {

void sclWrite(bool high) { HAL_GPIO_WritePin(DEV_SCL_PIN, high ? GPIO_PIN_SET : GPIO_PIN_RESET); }
void sdaWrite(bool high) { HAL_GPIO_WritePin(DEV_SDA_PIN, high ? GPIO_PIN_SET : GPIO_PIN_RESET); }
bool sdaRead() { return HAL_GPIO_ReadPin(DEV_SDA_PIN) != GPIO_PIN_RESET; }
void sdaOut() { DEV_Set_GPIOMode(DEV_SDA_PIN, 0); }
void sdaIn() { DEV_Set_GPIOMode(DEV_SDA_PIN, 1); }
void wait() { DEV_Delay_us(1); }

} // namespace

void I2C_Start() {
    sdaOut();
    sdaWrite(true);
    wait();
    sclWrite(true);
    wait();
    sdaWrite(false);
    wait();
    sclWrite(false);
    wait();
}

// Called with the clock high (after a missing acknowledge) the first step is itself a start.
void I2C_Stop() {
    sdaOut();
    sdaWrite(false);
    wait();
    sclWrite(true);
    wait();
    sdaWrite(true);
    wait();
}

void I2C_Send_Byte(uint8_t data) {
    sdaOut();
    sclWrite(false);
    for (int i = 0; i < 8; ++i) {
        sdaWrite((data & 0x80) != 0);
        data = uint8_t(data << 1);
        wait();
        sclWrite(true);
        wait();
        sclWrite(false);
        wait();
    }
    sdaWrite(true);
    wait();
    sclWrite(false);
    wait();
}

uint8_t I2C_Wait_Ack() {
    uint8_t highReads = 0;
    sdaIn();
    sdaWrite(true);  // latch only: the pin is an input
    wait();
    sclWrite(true);
    wait();
    while (sdaRead()) {
        ++highReads;
        if (highReads > 250) {
            I2C_Stop();
            return 1;
        }
    }
    sclWrite(false);
    return 0;
}

uint8_t I2C_Read_Byte(unsigned char ack) {
    uint8_t value = 0;
    sdaIn();
    for (int i = 0; i < 8; ++i) {
        sclWrite(false);
        wait();
        sclWrite(true);
        value = uint8_t(value << 1);
        if (sdaRead()) value = uint8_t(value + 1);
        wait();
    }
    sclWrite(false);
    if (ack == 0) I2C_NAck();
    else I2C_Ack();
    return value;
}

void I2C_Ack() {
    sdaOut();
    sclWrite(false);
    sdaWrite(false);
    wait();
    sclWrite(true);
    wait();
    sclWrite(false);
    wait();
}

void I2C_NAck() {
    sdaOut();
    sdaWrite(true);
    wait();
    sclWrite(true);
    wait();
    sclWrite(false);
    wait();
}
