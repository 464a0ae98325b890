#include "touch/Analog_I2C.hpp"

#include "touch/DEV_Config.hpp"

namespace {

// The level last written to SCL: a byte can begin with the clock high (after a failed acknowledge's
// stop), and its first low phase must then be as long as every other.
bool sclHigh = false;

void sclWrite(bool high)
{
    sclHigh = high;
    HAL_GPIO_WritePin(DEV_SCL_PIN, high ? GPIO_PIN_SET : GPIO_PIN_RESET);
}
void sdaWrite(bool high) { HAL_GPIO_WritePin(DEV_SDA_PIN, high ? GPIO_PIN_SET : GPIO_PIN_RESET); }
bool sdaRead() { return HAL_GPIO_ReadPin(DEV_SDA_PIN) != GPIO_PIN_RESET; }
void sdaOut() { DEV_Set_GPIOMode(DEV_SDA_PIN, 0); }
void sdaIn() { DEV_Set_GPIOMode(DEV_SDA_PIN, 1); }
// Phases paced on the cycle counter rather than plain delays: the processor's work between them (calls,
// pin writes) would otherwise add to every phase, so the bus speed would depend on compiler and clock.
// The floors keep the 400 kHz mode's minimums when a phase starts late: high >= 0.6 us, and a low
// phase is at least two of these (>= 1.3 us), as are data set-up and the bus free time.
void wait() { DEV_Phase_ns(1000, 700); }
// The clock's low phase while the device sends and before the controller's answer to it, alone in that
// phase: at least 1.3 us.
void waitLow() { DEV_Phase_ns(2000, 1400); }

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
    const bool fromHigh = sclHigh;
    sdaOut();
    sclWrite(false);
    // Every other caller leaves the clock low for a phase already; from high the low phase starts here.
    if (fromHigh) wait();
    // The device acknowledges from the eighth clock's falling edge, so SDA must not be driven high
    // then: a high last bit is let go before that edge (the pull-up keeps the level), a low one right
    // after it (the device holds it low).
    bool released = false;
    for (int i = 0; i < 8; ++i) {
        const bool bit = (data & 0x80) != 0;
        sdaWrite(bit);
        data = uint8_t(data << 1);
        wait();
        sclWrite(true);
        wait();
        if (i == 7 && bit) {
            sdaIn();
            released = true;
        }
        sclWrite(false);
        wait();
    }
    if (!released) sdaIn();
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
    wait(); // SCL low time before whatever comes next (a byte, a start or a stop)
    return 0;
}

uint8_t I2C_Read_Byte(unsigned char ack) {
    uint8_t value = 0;
    sdaIn();
    for (int i = 0; i < 8; ++i) {
        sclWrite(false);
        waitLow();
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
    waitLow();
    sclWrite(true);
    wait();
    sclWrite(false);
    wait();
}

void I2C_NAck() {
    sdaOut();
    sdaWrite(true);
    waitLow();
    sclWrite(true);
    wait();
    sclWrite(false);
    wait();
}
