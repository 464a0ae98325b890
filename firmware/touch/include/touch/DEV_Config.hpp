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

// One clock phase of the bus, paced on the cycle counter: it ends `period_ns` after the previous phase
// ended, so the processor's work between phases does not lengthen them, but never sooner than
// `floor_ns` after the call, so a phase cut into by an interrupt or slow work keeps its minimum.
void DEV_Phase_ns(uint32_t period_ns, uint32_t floor_ns);

// The wait that rule gives, on the counter: until (count - start) >= cycles. `lastEnd` is where the
// previous phase ended, `now` the count at the call; all in cycles, differences taken unsigned.
struct DEV_PhaseWait {
    uint32_t start;
    uint32_t cycles;
};
DEV_PhaseWait DEV_Phase_Wait(uint32_t lastEnd, uint32_t now, uint32_t period, uint32_t floor);
