// The painter's row loops compute the blend rule of Blend.hpp exactly: the 16-bit lane form over its
// whole input domain, and each row loop against the per-pixel rule for every destination value, every
// alpha, and runs of every short length and alignment (heads, blocks and tails).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "gui/render/Blend.hpp"
#include "gui/render/PixelRuns.hpp"

namespace {

using namespace gui;

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Both lane widths: 16-bit on the host (vector code), 32-bit on the chip.
template <typename L>
class LaneTest : public ::testing::Test {};
using Lanes = ::testing::Types<uint16_t, uint32_t>;
TYPED_TEST_SUITE(LaneTest, Lanes);

TYPED_TEST(LaneTest, MixIsTheBlendRuleForEveryInput)
{
    int wrong = 0;
    for (uint32_t a = 0; a < 256; a++) {
        for (uint32_t s = 0; s < 256; s++) {
            for (uint32_t d = 0; d < 256; d++) {
                const uint32_t expected = blend::div255(d * (255u - a) + s * a);
                wrong += runs::mix<TypeParam>(static_cast<TypeParam>(d), static_cast<TypeParam>(s),
                                              static_cast<TypeParam>(a)) != expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The branch-free pixels against the Blend.hpp rules (which skip transparent and copy opaque pixels):
// every global alpha, every own alpha, every channel value.
TYPED_TEST(LaneTest, PixelsAreTheBranchingRulesForEveryAlphaPair)
{
    int wrong = 0;
    for (uint32_t g = 0; g < 256; g++) {
        for (uint32_t own = 0; own < 256; own++) {
            wrong += runs::combine<TypeParam>(static_cast<TypeParam>(g), static_cast<TypeParam>(own)) !=
                     blend::combineAlpha(static_cast<uint8_t>(g), static_cast<uint8_t>(own));
            for (uint32_t v = 0; v < 256; v++) {
                const uint32_t p = (own << 24) | (v << 16) | ((255u - v) << 8) | (v ^ 0x5Au);
                const uint16_t d = static_cast<uint16_t>(hash(g << 16 | own << 8 | v));
                wrong += runs::over8888Pixel<TypeParam>(d, p, static_cast<TypeParam>(g)) !=
                         blend::over8888(d, p, static_cast<uint8_t>(g));
            }
        }
    }
    for (uint32_t a = 0; a < 256; a++) {
        for (uint32_t d = 0; d < 65536; d += 7) {
            const uint16_t s = static_cast<uint16_t>(hash(a << 16 | d));
            wrong += runs::blend565Pixel<TypeParam>(static_cast<uint16_t>(d), s, static_cast<TypeParam>(a)) !=
                     blend::blend565(static_cast<uint16_t>(d), s, static_cast<uint8_t>(a));
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A row kernel and its per-pixel rule, applied to every destination value once per alpha.
struct RowCase {
    const char* name;
    void (*kernel)(uint16_t* d, const uint16_t* s565, const uint8_t* plane, const uint32_t* s8888, int n,
                   uint16_t alpha);
    uint16_t (*rule)(uint16_t d, uint16_t s565, uint8_t plane, uint32_t s8888, uint8_t alpha);
};

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr uint16_t FILL_COLOUR = 0xB5A6;

const RowCase rowCases[] = {
    {"fill", [](uint16_t* d, const uint16_t*, const uint8_t*, const uint32_t*, int n, uint16_t) { runs::fill(d, n, FILL_COLOUR); },
     [](uint16_t, uint16_t, uint8_t, uint32_t, uint8_t) { return FILL_COLOUR; }},
    {"fillBlend",
     [](uint16_t* d, const uint16_t*, const uint8_t*, const uint32_t*, int n, uint16_t a) { runs::fillBlend(d, n, FILL_COLOUR, a); },
     [](uint16_t d, uint16_t, uint8_t, uint32_t, uint8_t a) { return blend::blend565(d, FILL_COLOUR, a); }},
    {"blend565",
     [](uint16_t* d, const uint16_t* s, const uint8_t*, const uint32_t*, int n, uint16_t a) { runs::blend565(d, s, n, a); },
     [](uint16_t d, uint16_t s, uint8_t, uint32_t, uint8_t a) { return blend::blend565(d, s, a); }},
    {"blend565Alpha",
     [](uint16_t* d, const uint16_t* s, const uint8_t* plane, const uint32_t*, int n, uint16_t a) {
         runs::blend565Alpha(d, s, plane, n, a);
     },
     [](uint16_t d, uint16_t s, uint8_t own, uint32_t, uint8_t a) {
         // The rule of the per-pixel alpha copy: opaque pixels copied, transparent ones skipped.
         const uint8_t c = a == 255 ? own : blend::combineAlpha(a, own);
         return c == 255 ? s : c == 0 ? d : blend::blend565(d, s, c);
     }},
    {"over8888",
     [](uint16_t* d, const uint16_t*, const uint8_t*, const uint32_t* s, int n, uint16_t a) { runs::over8888(d, s, n, a); },
     [](uint16_t d, uint16_t, uint8_t, uint32_t s, uint8_t a) { return blend::over8888(d, s, a); }},
};

class RowKernelTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowKernelTest, EveryDestinationValueAtEveryAlpha)
{
    const RowCase& c = GetParam();
    constexpr int N = 65536;
    std::vector<uint16_t> d(N), s565(N);
    std::vector<uint8_t> plane(N);
    std::vector<uint32_t> s8888(N);
    int wrong = 0;
    for (uint32_t a = 0; a < 256; a++) {
        for (uint32_t i = 0; i < N; i++) {
            const uint32_t h = hash(a * N + i);
            d[i] = static_cast<uint16_t>(i);
            s565[i] = static_cast<uint16_t>(h);
            // Own alphas: every value, with opaque and transparent pixels mixed in, and every other
            // 16 pixels in runs of 8 of one kind as artwork has (whole blocks).
            const uint32_t kind = ((i >> 4) & 1u) != 0 ? hash(a * N + (i >> 3) + 0x10000u) & 3u : (h >> 16) & 3u;
            plane[i] = static_cast<uint8_t>(kind == 0 ? 255u : kind == 1 ? 0u : h >> 24);
            s8888[i] = (static_cast<uint32_t>(plane[i]) << 24) | (hash(h) & 0xFFFFFFu);
        }
        c.kernel(d.data(), s565.data(), plane.data(), s8888.data(), N, static_cast<uint16_t>(a));
        for (uint32_t i = 0; i < N; i++) {
            wrong += d[i] != c.rule(static_cast<uint16_t>(i), s565[i], plane[i], s8888[i], static_cast<uint8_t>(a));
        }
    }
    EXPECT_EQ(wrong, 0) << c.name;
}

// Runs of every length up to 40 (several blocks and fill words) from every start alignment: the pixels before and after the
// run stay as they were.
TEST_P(RowKernelTest, ShortRunsTouchOnlyTheirPixels)
{
    const RowCase& c = GetParam();
    constexpr int SIZE = 64;
    for (int start = 0; start < 4; start++) {
        for (int n = 0; n <= 40; n++) {
            std::vector<uint16_t> d(SIZE), s565(SIZE), before(SIZE);
            std::vector<uint8_t> plane(SIZE);
            std::vector<uint32_t> s8888(SIZE);
            for (int i = 0; i < SIZE; i++) {
                const uint32_t h = hash(static_cast<uint32_t>(start * 1000 + n * 64 + i));
                d[i] = before[i] = static_cast<uint16_t>(h >> 8);
                s565[i] = static_cast<uint16_t>(h);
                plane[i] = static_cast<uint8_t>(h >> 24);
                s8888[i] = hash(h);
            }
            const uint16_t alpha = 200;
            c.kernel(d.data() + start, s565.data() + start, plane.data() + start, s8888.data() + start, n, alpha);
            for (int i = 0; i < SIZE; i++) {
                const bool inside = i >= start && i < start + n;
                const uint16_t expected =
                    inside ? c.rule(before[i], s565[i], plane[i], s8888[i], static_cast<uint8_t>(alpha)) : before[i];
                ASSERT_EQ(d[i], expected) << c.name << " start " << start << " length " << n << " pixel " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RowKernelTest, ::testing::ValuesIn(rowCases),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

} // namespace
