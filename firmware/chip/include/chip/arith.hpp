#pragma once
// Divisions of the clock computations in 32-bit steps: the core divides 32-bit numbers in hardware,
// while a 64-bit division would link the C runtime's software routine. Exact for every input.
#include <cstdint>

namespace chip {

// floor(x / d) for a 64-bit x and 0 < d < 2^16, four 16-bit digits at a time: each partial dividend is
// (remainder < d) * 2^16 + digit < 2^32.
constexpr uint64_t divideBySmall(uint64_t x, uint32_t d)
{
    uint64_t quotient = 0;
    uint32_t remainder = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        const uint32_t part = (remainder << 16) | static_cast<uint32_t>((x >> shift) & 0xFFFFu);
        quotient = (quotient << 16) | (part / d);
        remainder = part % d;
    }
    return quotient;
}

// (k * clock + baud / 2) / baud for k = 1 or 2, d > 0, the UART's rounded divider, saturated at 0x10000
// (every larger value is out of the baud-rate register's range as well). With clock = q * baud + r and
// r < baud only k * r + baud / 2 < 2.5 * baud is left over, which adds 0, 1 or 2.
constexpr uint32_t roundedUartDivider(uint32_t clock, uint32_t baud, uint32_t k)
{
    const uint32_t q = clock / baud;
    const uint32_t r = clock % baud;
    if (q > 0xFFFFu / k) {
        return 0x10000u;
    }
    const uint64_t rest = uint64_t(k) * r + baud / 2u;
    const uint32_t carry = rest >= 2u * uint64_t(baud) ? 2u : (rest >= baud ? 1u : 0u);
    const uint32_t divider = k * q + carry;
    return divider > 0x10000u ? 0x10000u : divider;
}

} // namespace chip
