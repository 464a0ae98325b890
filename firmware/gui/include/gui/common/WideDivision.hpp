#pragma once
// Division of 64-bit values by a divisor below 2^32 in 32-bit steps, exactly as the language's own:
// the chip's core divides only 32-bit numbers, and a 64-bit division would link the C runtime's software
// routine for the few places that need the width.
#include <cstdint>

namespace gui {

// floor(n / d) for d > 0: restoring division one bit at a time (the remainder stays below 2 * d < 2^33).
constexpr uint64_t divideWide(uint64_t n, uint32_t d)
{
    uint64_t quotient = 0;
    uint64_t remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        remainder = (remainder << 1) | ((n >> bit) & 1u);
        if (remainder >= d) {
            remainder -= d;
            quotient |= uint64_t(1) << bit;
        }
    }
    return quotient;
}

// n / d rounded toward zero, as the language divides, for d != 0 with |d| < 2^32 and |n| < 2^63.
constexpr int64_t divideWide(int64_t n, int64_t d)
{
    const uint64_t magnitude = n < 0 ? uint64_t(-n) : uint64_t(n);
    const uint32_t divisor = static_cast<uint32_t>(d < 0 ? -d : d);
    const int64_t quotient = static_cast<int64_t>(divideWide(magnitude, divisor));
    return (n < 0) != (d < 0) ? -quotient : quotient;
}

} // namespace gui
