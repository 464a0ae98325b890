// The SDRAM's time: the registers as the board programs them decoded, and access sequences costed clock
// by clock against hand counts (beats, precharge, activate, CAS latency, write recovery, refresh share).
#include <gtest/gtest.h>

#include <vector>

#include "sdram_timing.hpp"

namespace {

using namespace twin;
using namespace twin::sdram;

// The board's set-up (firmware/board/src/fmc.cpp): SDCLK = kernel / 2, read pipe 1; bank 2 with 8 column
// bits, 12 row bits, 16 bits, 4 banks, CAS 3; TRC 6, TRP 2 (shared, SDTR1); TMRD 2, TXSR 7, TRAS 4,
// TWR 2, TRCD 2; refresh count 0x603.
constexpr uint32_t kSdcr1 = (2u << 10) | (1u << 13);
constexpr uint32_t kSdcr2 = (0u << 0) | (1u << 2) | (1u << 4) | (1u << 6) | (3u << 7);
constexpr uint32_t kSdtr1 = (5u << 12) | (1u << 20);
constexpr uint32_t kSdtr2 = (1u << 0) | (6u << 4) | (3u << 8) | (1u << 16) | (1u << 24);
constexpr uint32_t kSdrtr = 0x603u << 1;

Timing board() { return Timing::decode(kSdcr1, kSdcr2, kSdtr1, kSdtr2, kSdrtr, 200e6, true); }

TEST(SdramTiming, DecodesTheBoardsSetUp)
{
    const Timing t = board();
    EXPECT_EQ(t.clockHz, 100e6);
    EXPECT_EQ(t.columnBits, 8u);
    EXPECT_EQ(t.rowBits, 12u);
    EXPECT_EQ(t.busBytes, 2u);
    EXPECT_EQ(t.banks, 4u);
    EXPECT_EQ(t.rowBytes(), 512u);
    EXPECT_EQ(t.cas, 3u);
    EXPECT_EQ(t.readPipe, 1u);
    EXPECT_EQ(t.trc, 6u);
    EXPECT_EQ(t.trp, 2u);
    EXPECT_EQ(t.tras, 4u);
    EXPECT_EQ(t.twr, 2u);
    EXPECT_EQ(t.trcd, 2u);
    EXPECT_EQ(t.refreshPeriod, 1540u); // 15.4 us
    EXPECT_EQ(t.cycles(1), ns(10));
    // The controller off, or a clock divider that stops the SDRAM clock: no clock, no time.
    EXPECT_EQ(Timing::decode(kSdcr1, kSdcr2, kSdtr1, kSdtr2, kSdrtr, 200e6, false).clockHz, 0.0);
    EXPECT_EQ(Timing::decode(0, kSdcr2, kSdtr1, kSdtr2, kSdrtr, 200e6, true).clockHz, 0.0);
    EXPECT_EQ(Timing::decode(3u << 10, kSdcr2, kSdtr1, kSdtr2, kSdrtr, 300e6, true).clockHz, 100e6);
}

TEST(SdramTiming, AccessesCostTheirBeatsAndActivations)
{
    const Timing t = board();
    constexpr uint32_t kBank = 4096 * 512; // bank above row above column
    struct Step {
        uint32_t offset, bytes;
        bool write;
        uint64_t cycles; // by hand
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint64_t activations;
    };
    const Case cases[] = {
        // precharge 2 + activate 2 + one beat
        {"one halfword written", {{0, 2, true, 5}}, 1},
        // a halfword straddled by an odd address: two beats
        {"two bytes across a halfword", {{1, 2, true, 6}}, 1},
        // 2 + 2 + 256 beats + CAS 3 + read pipe 1
        {"a whole row read", {{0, 512, false, 264}}, 1},
        // one byte past the row: a second row (write recovery 2 of none, the first row was read)
        {"a row and one byte read", {{0, 513, false, 264 + 2 + 2 + 1 + 4}}, 2},
        // the row written, then the next: write recovery before its precharge
        {"two rows written", {{0, 1024, true, 4 + 256 + 2 + 2 + 2 + 256}}, 2},
        // an in-place blend burst: read the row, write it back while it is open
        {"read then write one open row", {{64, 32, false, 4 + 16 + 4}, {64, 32, true, 16}}, 1},
        // the same row again after another row of the same bank: opened again
        {"back to a closed row", {{0, 2, true, 5}, {512, 2, true, 2 + 2 + 2 + 1}, {0, 2, false, 2 + 2 + 2 + 1 + 4}}, 3},
        // different banks keep their own rows open
        {"rows in two banks", {{0, 2, false, 9}, {kBank, 2, false, 9}, {2, 2, false, 1 + 4}, {kBank + 2, 2, false, 1 + 4}}, 2},
        {"nothing", {{100, 0, true, 0}}, 0},
    };
    for (const Case& c : cases) {
        Banks banks(t);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(banks.access(s.offset, s.bytes, s.write), s.cycles) << c.name << ", step " << i;
        }
        EXPECT_EQ(banks.activations(), c.activations) << c.name;
    }
}

TEST(SdramTiming, RefreshTakesItsShare)
{
    Timing t = board();
    // Of every 1540 clocks, precharge all 2 + refresh (TRC) 6 + the row opened again 2 belong to the
    // refresh: 1530 clocks of work take 1540.
    EXPECT_EQ(t.withRefresh(t.cycles(1530)), t.cycles(1540));
    EXPECT_EQ(t.withRefresh(0), 0u);
    t.refreshPeriod = 0;
    EXPECT_EQ(t.withRefresh(t.cycles(1530)), t.cycles(1530));
    t.refreshPeriod = t.refreshCost(); // a rate that leaves no time is not a rate
    EXPECT_EQ(t.withRefresh(t.cycles(7)), t.cycles(7));
    t.refreshPeriod = t.refreshCost() + 1; // one clock of work per period
    EXPECT_EQ(t.withRefresh(t.cycles(3)), t.cycles(3 * 11));
}

} // namespace
