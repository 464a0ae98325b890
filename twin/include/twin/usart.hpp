#pragma once
// USART1 as other models and tests see it. Transmitted bytes go to the board's Console.
#include <cstdint>

namespace twin {

class Usart {
public:
    static constexpr uintptr_t kUsart1Base = 0x40011000;
    virtual ~Usart() = default;
    // Baud rate from the kernel clock, prescaler, BRR and oversampling; 0 when not enabled.
    virtual double baud() const = 0;
    // Bits per frame on the wire (start, data, parity, stop), e.g. 10 for 8N1.
    virtual double frameBits() const = 0;
    virtual bool transmitterEnabled() const = 0;
    virtual uint64_t bytesSent() const = 0;
};

} // namespace twin
