// 64-bit division in 32-bit steps against the language's own division.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "gui/common/WideDivision.hpp"

namespace {

// The values sit on both sides of 2^32, where the quotient starts to need its upper half:
// 0x100000000 / 1 keeps all 33 bits, while 0x100000000 / 0xFFFFFFFF is 1 with remainder 1.
TEST(WideDivision, UnsignedEqualsTheLanguagesDivision)
{
    const uint64_t values[] = {0u, 1u, 0xFFFFFFFFu, 0x100000000u, 0xFFFFFFFFFFFFull * 65536u,
                               std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max() - 1u};
    const uint32_t divisors[] = {1u, 2u, 7u, 65535u, 65536u, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint64_t n : values) {
        for (uint32_t d : divisors) {
            EXPECT_EQ(gui::divideWide(n, d), n / d) << n << " / " << d;
        }
    }
}

// Truncation means -7 / 2 is -3, not -4, whichever operand carries the sign.
TEST(WideDivision, SignedRoundsTowardZeroLikeTheLanguage)
{
    // The slider's extremes: an int range (below 2^32) times a 16-bit position range.
    const int64_t range = int64_t(std::numeric_limits<int>::max()) - std::numeric_limits<int>::min();
    // The lowest value is the negated maximum, because the true minimum divided by -1 has no
    // 64-bit result.
    const int64_t values[] = {0, 1, -1, 7, -7, range, -range, range * 65536, -range * 65536, range * 65536 + 32767,
                              std::numeric_limits<int64_t>::max(), -std::numeric_limits<int64_t>::max()};
    const int64_t divisors[] = {1, -1, 2, -2, 3, -3, 65535, -65535, range, -range};
    for (int64_t n : values) {
        for (int64_t d : divisors) {
            EXPECT_EQ(gui::divideWide(n, d), n / d) << n << " / " << d;
        }
    }
}

} // namespace
