// The clock computations' 32-bit divisions against the plain 64-bit formulas they replace.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "chip/arith.hpp"

namespace {

constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

// The UART's formula in 64 bits, saturated like the helper (every value above 0xFFFF is refused alike).
uint32_t reference(uint32_t clock, uint32_t baud, uint32_t k)
{
    const uint64_t exact = (uint64_t(k) * clock + baud / 2u) / baud;
    return exact > 0x10000u ? 0x10000u : static_cast<uint32_t>(exact);
}

TEST(ChipArith, UartDividerEqualsTheWideFormula)
{
    struct Case {
        uint32_t clock, baud;
    };
    const Case cases[] = {
        {100000000u, 115200u},   // the console
        {64000000u, 9600u},      // HSI
        {kMax, 1u},              // far above the register's range
        {kMax, kMax},            // divider 1 (k = 1) or 2 (k = 2)
        {kMax - 1u, kMax},       // the remainder rounds up
        {kMax / 2u, kMax},       // exactly half: rounds up with k = 1
        {1u, kMax},              // rounds to 0
        {0u, 115200u},           // no clock
        {16u * 115200u, 115200u},            // exactly 16 (the smallest accepted)
        {16u * 115200u - 57601u, 115200u},   // just under 15.5: rounds to 15
        {0xFFFFu * 9600u, 9600u},            // exactly 0xFFFF
        {0xFFFFu * 9600u + 4800u, 9600u},    // one half past it: 0x10000
        {0x7FFFu * 9600u + 4799u, 9600u},    // k = 2: just under 0xFFFF.5 ... stays in range
        {3000000000u, 2999999999u},          // k = 2: 2 * r + baud / 2 beyond 32 bits
        {4000000000u, 3000000001u},
    };
    for (const Case& c : cases) {
        for (uint32_t k : {1u, 2u}) {
            EXPECT_EQ(chip::roundedUartDivider(c.clock, c.baud, k), reference(c.clock, c.baud, k))
                << "clock " << c.clock << " baud " << c.baud << " k " << k;
        }
    }
}

TEST(ChipArith, DivisionBySmallDivisorsIsExact)
{
    const uint64_t values[] = {0u, 1u, 8191u, 8192u, uint64_t(kMax), uint64_t(kMax) + 1u, 0x0000FFFFFFFFFFFFull,
                               0x123456789ABCDEFull, std::numeric_limits<uint64_t>::max()};
    const uint32_t divisors[] = {1u, 2u, 3u, 63u, 128u, 0xFFFEu, 0xFFFFu};
    for (uint64_t x : values) {
        for (uint32_t d : divisors) {
            EXPECT_EQ(chip::divideBySmall(x, d), x / d) << x << " / " << d;
        }
    }
}

} // namespace
