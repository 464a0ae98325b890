#pragma once
// The reset and clock controller's view for other models: every frequency is computed from the
// registers as the firmware programmed them (oscillator enables and ready flags, PLL source and
// factors, dividers, kernel clock selections), so a wrong factor shows as a wrong clock.
#include <cstdint>
#include <functional>
#include <vector>

namespace twin {

enum class ClockId : uint8_t {
    Hsi, Csi, Hse, Hsi48,
    Pll1P, Pll1Q, Pll1R, Pll2P, Pll2Q, Pll2R, Pll3P, Pll3Q, Pll3R,
    Sysclk,     // system clock mux output
    Cpu,        // core clock (system clock / D1CPRE), also SysTick's processor clock
    Hclk,       // AHB clock (HCLK, also the AHB3 bus of FMC and DMA2D)
    Apb1, Apb2, Apb3, Apb4,
    TimApb1, TimApb2, // timer kernel clocks (twice the APB clock when it is divided)
    LtdcPixel,  // PLL3 R
    FmcKernel,  // FMC kernel clock selected in D1CCIPR
    Usart16Kernel,
};

// Peripheral bus clocks (enable bits) the board's models are gated by.
enum class PeriphClock : uint8_t {
    GpioA, GpioB, GpioC, GpioD, GpioE, GpioF, GpioG, GpioH, GpioI, GpioJ, GpioK,
    Dma2d, Fmc, Ltdc, Tim2, Usart1, Syscfg,
};

class Rcc {
public:
    virtual ~Rcc() = default;
    // Frequency in Hz; 0 when the clock is off (oscillator or PLL off, output divider disabled).
    virtual double hz(ClockId id) const = 0;
    virtual bool enabled(PeriphClock p) const = 0;
    // Called after any register write that may have changed a frequency or an enable bit.
    void onChange(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }

    static constexpr uintptr_t kBase = 0x58024400;

protected:
    void notify() { for (auto& fn : listeners_) fn(); }

private:
    std::vector<std::function<void()>> listeners_;
};

} // namespace twin
