#pragma once
// TIM2 as a PWM source, as other models (the backlight) and tests see it.
#include <cstdint>

namespace twin {

class Pwm {
public:
    static constexpr uintptr_t kTim2Base = 0x40000000;
    virtual ~Pwm() = default;
    // Counter period in Hz (timer clock / (PSC+1) / (ARR+1)) with the active (not preloaded) values;
    // 0 while the counter is stopped.
    virtual double frequencyHz() const = 0;
    // Duty cycle of channel 1..4 in [0, 1] as its output pin would show it (polarity applied); 0 when
    // the channel output is disabled or the counter stopped.
    virtual double duty(int channel) const = 0;
    virtual bool outputEnabled(int channel) const = 0;
    // Brightness of the backlight on PA3 in [0, 1]: channel 4's duty while the pin is TIM2's output
    // (alternate function 1), else the pin's level.
    virtual double backlight() const = 0;
};

} // namespace twin
