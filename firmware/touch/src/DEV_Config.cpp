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

DEV_PhaseWait DEV_Phase_Wait(uint32_t lastEnd, uint32_t now, uint32_t period, uint32_t floor) {
    // On the grid while at least the floor is left of it; otherwise (late, or a grid from long ago)
    // the grid starts afresh here.
    if (floor <= period && now - lastEnd <= period - floor) return {lastEnd, period};
    return {now, floor};
}

namespace {
uint32_t phaseEnd = 0; // the count at which the last phase ended
} // namespace

void DEV_Phase_ns(uint32_t period_ns, uint32_t floor_ns) {
    const uint32_t mhz = SystemCoreClock / 1'000'000u;
    const DEV_PhaseWait w =
        DEV_Phase_Wait(phaseEnd, chip::cycleCount(), period_ns * mhz / 1000u, (floor_ns * mhz + 999u) / 1000u);
    chip::waitCyclesSince(w.start, w.cycles);
    phaseEnd = w.start + w.cycles;
}
