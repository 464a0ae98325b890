// The image twin's cycle model: instructions decoded from encodings the cross assembler produced
// (arm-none-eabi-as, Cortex-M7 with its FPU), scheduled on the dual-issue pipeline. Every figure below is
// a number from the core's published timing (silicon measurements), never the model's own constants, so
// a model that drifts from the core fails here.
#include <gtest/gtest.h>

#include <vector>

#include "cycle_model.hpp"

namespace twin::image {
namespace {

uint32_t cyclesOf(const std::vector<uint16_t>& code) {
    return decodeBlock(code.data(), uint32_t(2 * code.size())).cycles;
}

struct Case {
    const char* what;
    std::vector<uint16_t> code;
    uint32_t cycles;
    Exit exit;
};

// One instruction alone in its block: a cycle to issue, multiple transfers two registers a cycle,
// divides their least (the quotient's size is charged when they run), FP divide 16 and square root 14.
const Case kAlone[] = {
    {"adds r0, r1, r2", {0x1888}, 1, Exit::FallThrough},
    {"muls r0, r1", {0x4348}, 1, Exit::FallThrough},
    {"ldr r0, [r1, #4]", {0x6848}, 1, Exit::FallThrough},
    {"str r0, [sp, #8]", {0x9002}, 1, Exit::FallThrough},
    {"push {r4-r7, lr}", {0xB5F0}, 3, Exit::FallThrough},
    {"pop {r4-r7, pc}", {0xBDF0}, 3, Exit::Indirect},
    {"pop {r4, r5}", {0xBC30}, 1, Exit::FallThrough},
    {"ldmia r0!, {r1-r3}", {0xC80E}, 2, Exit::FallThrough},
    {"bx lr", {0x4770}, 1, Exit::Indirect},
    {"mov pc, r0", {0x4687}, 1, Exit::Indirect},
    {"mov r8, r0", {0x4680}, 1, Exit::FallThrough},
    {"cbz r0, +6", {0xB108}, 1, Exit::Conditional},
    {"cbnz r0, +6", {0xB908}, 1, Exit::Conditional},
    {"bne.n", {0xD1FE}, 1, Exit::Conditional},
    {"svc 0", {0xDF00}, 1, Exit::FallThrough},
    {"b.n", {0xE7FD}, 1, Exit::Direct},
    {"bl", {0xF7FF, 0xFFFC}, 1, Exit::Direct},
    {"bne.w", {0xF47F, 0xAFFA}, 1, Exit::Conditional},
    {"b.w", {0xF7FF, 0xBFF8}, 1, Exit::Direct},
    {"udiv r3, r3, r2", {0xFBB3, 0xF3F2}, 2, Exit::FallThrough},
    {"sdiv r0, r1, r2", {0xFB91, 0xF0F2}, 2, Exit::FallThrough},
    {"mul.w r0, r1, r2", {0xFB01, 0xF002}, 1, Exit::FallThrough},
    {"umull r0, r1, r2, r3", {0xFBA2, 0x0103}, 1, Exit::FallThrough},
    {"ldr.w pc, [sp], #4", {0xF85D, 0xFB04}, 1, Exit::Indirect},
    {"stmdb sp!, {r4-r11, lr}", {0xE92D, 0x4FF0}, 5, Exit::FallThrough},
    {"ldmia.w sp!, {r4-r11, pc}", {0xE8BD, 0x8FF0}, 5, Exit::Indirect},
    {"tbb [pc, r0]", {0xE8DF, 0xF000}, 2, Exit::Indirect},
    {"vdiv.f32 s0, s1, s2", {0xEE80, 0x0A81}, 16, Exit::FallThrough},
    {"vsqrt.f32 s0, s1", {0xEEB1, 0x0AE0}, 14, Exit::FallThrough},
    {"vadd.f32 s0, s1, s2", {0xEE30, 0x0A81}, 1, Exit::FallThrough},
    {"vpush {d8-d10}", {0xED2D, 0x8B06}, 3, Exit::FallThrough},
    {"vldr s0, [r0]", {0xED90, 0x0A00}, 1, Exit::FallThrough},
    {"ldrd r0, r1, [r2]", {0xE9D2, 0x0100}, 1, Exit::FallThrough},
    {"add.w r0, r1, r2, lsl #2", {0xEB01, 0x0082}, 1, Exit::FallThrough},
    {"movw r0, #1234", {0xF240, 0x40D2}, 1, Exit::FallThrough},
    {"dsb sy", {0xF3BF, 0x8F4F}, 1, Exit::FallThrough},
};

// Each instruction class alone: its cycles and how it leaves the block.
TEST(CycleModel, EachInstructionClassAlone) {
    for (const Case& c : kAlone) {
        const BlockCost b = decodeBlock(c.code.data(), uint32_t(2 * c.code.size()));
        EXPECT_EQ(b.instructions, 1u) << c.what;
        EXPECT_EQ(b.cycles, c.cycles) << c.what;
        EXPECT_EQ(b.exit, c.exit) << c.what;
    }
}

// Only the last instruction's branch leaves the block (the engine ends a block at a branch).
TEST(CycleModel, TheLastInstructionDecidesHowTheBlockEnds) {
    std::vector<uint16_t> code = {0x4770, 0x1888}; // bx lr inside, adds last
    EXPECT_EQ(decodeBlock(code.data(), 4).exit, Exit::FallThrough);
    code.push_back(0xD1FE); // bne.n
    EXPECT_EQ(decodeBlock(code.data(), 6).exit, Exit::Conditional);
    EXPECT_FALSE(decodeBlock(code.data(), 6).usesFp);
    const uint16_t fp[] = {0xEE30, 0x0A81, 0x1888}; // vadd.f32; adds
    EXPECT_TRUE(decodeBlock(fp, sizeof fp).usesFp);
}

struct Pair {
    const char* what;
    std::vector<uint16_t> code;
    uint32_t cycles; // the block's, pairs and stalls included
};

// Pairs and latencies as measured on silicon: which classes share a cycle, which wait for a result.
const Pair kPairs[] = {
    {"add.w r0,#1; add.w r1,#1: independent ALU ops pair", {0xF100, 0x0001, 0xF101, 0x0101}, 1},
    {"add.w r0,#1; add.w r1,r0,#1: early ALU forwards to the late one", {0xF100, 0x0001, 0xF100, 0x0101}, 1},
    {"adcs r0,r1; adcs r2,r3: carry not forwarded within a cycle", {0x4148, 0x415A}, 2},
    {"two shifted-operand adds never pair", {0xEB00, 0x0081, 0xEB02, 0x0283}, 2},
    {"movw r0; movt r0 pair", {0xF241, 0x2034, 0xF2C5, 0x6078}, 1},
    {"ldr.w [r6,#4]; ldr.w [r6,#8]: different banks pair", {0xF8D6, 0x0004, 0xF8D6, 0x1008}, 1},
    {"ldr.w [r6,#4]; ldr.w [r6,#12]: one bank, one a cycle", {0xF8D6, 0x0004, 0xF8D6, 0x100C}, 2},
    {"ldr.w; str.w pair", {0xF8D6, 0x0004, 0xF8C6, 0x1010}, 1},
    {"str.w; str.w: one store pipe", {0xF8C6, 0x1010, 0xF8C6, 0x1014}, 2},
    {"mul; mul: one multiplier", {0xFB01, 0xF002, 0xFB04, 0xF305}, 2},
    {"mul r0; mul r1,r0,r2: result latency 2", {0xFB01, 0xF002, 0xFB00, 0xF102}, 3},
    {"mla r0 chained on its accumulator: one a cycle", {0xFB01, 0x0002, 0xFB01, 0x0002, 0xFB01, 0x0002}, 3},
    {"uxtb; uxtb: never two extends a cycle", {0xB2C8, 0xB2DA}, 2},
    {"uxtb; add.w: extend in the older slot pairs", {0xB2C8, 0xF103, 0x0301}, 1},
    {"add.w; uxtb: extend never in the younger slot", {0xF103, 0x0301, 0xB2C8}, 2},
    {"ldr r0,[r1,#4]; add.w r1,r0,#1: no load-use bubble into the ALU", {0x6848, 0xF100, 0x0101}, 2},
    {"ldr r0,[r0]; add.w r1,r1,r0,lsl #1: +1 into a shifted operand", {0x6800, 0xEB01, 0x0140}, 3},
    {"ldr r0,[r0]; mul r1,r0,r2: +1 into a multiply", {0x6800, 0xFB00, 0xF102}, 3},
    {"ldrb r0,[r1,#1]; add.w r1,r0,#1: byte load latency 2", {0x7848, 0xF100, 0x0101}, 3},
    {"ldr r0,[r0]; ldr r0,[r0]: a load into the next one's address", {0x6800, 0x6800}, 3},
    {"vadd; vadd: one FP pipe", {0xEE30, 0x0A81, 0xEE72, 0x1A22}, 2},
    {"vadd s0,s1,s2; vadd s0,s0,s1: FP latency 3", {0xEE30, 0x0A81, 0xEE30, 0x0A20}, 4},
    {"vadd; add.w: FP with integer pairs", {0xEE30, 0x0A81, 0xF103, 0x0301}, 1},
    {"ldr; str of the loaded value: a store takes it in the same cycle", {0x6848, 0x9002}, 1},
    {"udiv after movs: issues alone", {0x2007, 0x2107, 0xFBB0, 0xF2F1}, 3},
    {"ldr.w r0,[r1],#4 twice: post-indexed loads one a cycle", {0xF851, 0x0B04, 0xF851, 0x0B04}, 2},
};

// Each pair and dependency as its published figure.
TEST(CycleModel, PairsAndLatencies) {
    for (const Pair& p : kPairs) EXPECT_EQ(cyclesOf(p.code), p.cycles) << p.what;
}

// The block's loads and stores with their issue cycles and addresses (a register access is placed at
// its instruction by them); the literal pool's load has none.
TEST(CycleModel, DataAccessesWithTheirCycleAndAddress) {
    const uint16_t code[] = {
        0x5088,         // str r0, [r1, r2]
        0xF851, 0x0022, // ldr.w r0, [r1, r2, lsl #2]    pairs with the store
        0xF851, 0x0B04, // ldr.w r0, [r1], #4            post-indexed: the base itself
        0xF851, 0x0D08, // ldr r0, [r1, #-8]!            the written-back base the next cycle
        0xE9D1, 0x2302, // ldrd r2, r3, [r1, #8]         alone
        0xE92D, 0x00F0, // stmdb sp!, {r4-r7}            alone, two cycles, below the base
        0xED11, 0x0A01, // vldr s0, [r1, #-4]
        0x4801,         // ldr r0, [pc, #4]              a load of flash
        0x88C8,         // ldrh r0, [r1, #6]
    };
    struct Want {
        uint16_t cycle;
        int base, index, shift, offset, span;
        bool down;
    };
    const Want want[] = {{0, 1, 2, 0, 0, 4, false},  {0, 1, 2, 2, 0, 4, false},   {1, 1, -1, 0, 0, 4, false},
                         {2, 1, -1, 0, -8, 4, false}, {3, 1, -1, 0, 8, 8, false},  {4, 13, -1, 0, 0, 16, true},
                         {6, 1, -1, 0, -4, 4, false}, {8, 1, -1, 0, 6, 2, false}};
    std::vector<MemoryAccess> got;
    const BlockCost b = decodeBlock(code, sizeof code, &got);
    EXPECT_EQ(b.instructions, 9u);
    ASSERT_EQ(got.size(), std::size(want));
    EXPECT_EQ(b.accessCount, got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].cycle, want[i].cycle);
        EXPECT_EQ(got[i].base, want[i].base);
        EXPECT_EQ(got[i].index, want[i].index);
        EXPECT_EQ(got[i].shift, want[i].shift);
        EXPECT_EQ(got[i].offset, want[i].offset);
        EXPECT_EQ(got[i].span, want[i].span);
        EXPECT_EQ(got[i].down, want[i].down);
    }
}

// 1,000 independent ALU instructions in 500 cycles; 1,000 flag-chained adds with carry in 1,000.
TEST(CycleModel, LongStraightRuns) {
    std::vector<uint16_t> independent, chained;
    for (int i = 0; i < 500; ++i) {
        independent.insert(independent.end(), {0xF100, 0x0001, 0xF101, 0x0101}); // add.w r0; add.w r1
        chained.insert(chained.end(), {0x4148, 0x415A});                           // adcs; adcs
    }
    EXPECT_EQ(cyclesOf(independent), 500u);
    EXPECT_EQ(cyclesOf(chained), 1000u);
}

// The firmware's delay loop on the cycle counter (ldr, subs, cmp, bcc back): the load's word reaches
// subs the next cycle, subs forwards to cmp in the same cycle, the branch takes the third.
TEST(CycleModel, TheDelayLoopPass) {
    const uint16_t loop[] = {0x6850, 0x1A40, 0x4298, 0xD3FB}; // as the firmware image has it
    const BlockCost b = decodeBlock(loop, sizeof loop);
    EXPECT_EQ(b.instructions, 4u);
    EXPECT_EQ(b.cycles, 3u);
    EXPECT_EQ(b.exit, Exit::Conditional);
    EXPECT_EQ(b.mispredict, 8u); // flags set the cycle before
}

// A conditional branch: 8 cycles when mispredicted, 6 when its flags were set three cycles or more
// before it; the counter, one per branch address, starts weakly taken backwards, weakly not taken
// forwards, and needs two outcomes against it to turn. An indirect branch is right when it goes where
// it went last time.
TEST(CycleModel, BranchPrediction) {
    // subs r0,#1; six independent add.w; bne: the flags three cycles ahead.
    const std::vector<uint16_t> early = {0x3801, 0xF104, 0x0401, 0xF105, 0x0501, 0xF106, 0x0601,
                                         0xF107, 0x0701, 0xF108, 0x0801, 0xF109, 0x0901, 0xD1F0};
    const BlockCost b = decodeBlock(early.data(), uint32_t(2 * early.size()));
    EXPECT_EQ(b.cycles, 4u);
    EXPECT_EQ(b.mispredict, 6u);
    ASSERT_TRUE(b.backward);
    EXPECT_EQ(b.branchAt, 26u);
    BranchPredictor p(0x0800'0000);
    p.cover(0x1000);
    // Backward: taken predicted from the start; one not-taken is a mispredict, but keeps it taken.
    const uint32_t at = 0x0800'0100;
    EXPECT_EQ(p.resolve(b, at, true, 0x100), 0u);
    EXPECT_EQ(p.resolve(b, at, true, 0x100), 0u);
    EXPECT_EQ(p.resolve(b, at, false, 0x200), 6u);
    EXPECT_EQ(p.resolve(b, at, true, 0x100), 0u);
    EXPECT_EQ(p.resolve(b, at, false, 0x200), 6u);
    EXPECT_EQ(p.resolve(b, at, false, 0x200), 6u);
    EXPECT_EQ(p.resolve(b, at, false, 0x200), 0u); // turned
    // The state is the branch's: a block that ends in the same branch (entered further on) shares it.
    const BlockCost tail = decodeBlock(early.data() + 11, 6); // add.w r9; bne
    EXPECT_EQ(p.resolve(tail, at + 22, false, 0x200), 0u);
    EXPECT_EQ(p.resolve(tail, at + 22, true, 0x100), 6u); // flags set before the block: taken as early
    // Forward: not taken first (here a branch outside the flash's table).
    const uint16_t forward[] = {0x3801, 0xD104}; // subs; bne forward
    const BlockCost f = decodeBlock(forward, sizeof forward);
    EXPECT_FALSE(f.backward);
    EXPECT_EQ(p.resolve(f, 0x2000'0000, false, 0x10), 0u);
    EXPECT_EQ(p.resolve(f, 0x2000'0000, true, 0x20), 8u);
    // Indirect: the first time wrong, then right while the target stays.
    const uint16_t ret[] = {0x4770};
    const BlockCost r = decodeBlock(ret, sizeof ret);
    EXPECT_EQ(p.resolve(r, at + 0x40, true, 0x0800'1000), 8u);
    EXPECT_EQ(p.resolve(r, at + 0x40, true, 0x0800'1000), 0u);
    EXPECT_EQ(p.resolve(r, at + 0x40, true, 0x0800'2000), 8u);
    // Direct: always right.
    const uint16_t direct[] = {0xE7FD};
    EXPECT_EQ(p.resolve(decodeBlock(direct, sizeof direct), at + 0x80, true, 0x40), 0u);
}

TEST(CycleModel, DivideEndsEarlyByTheQuotientsSize) {
    struct D {
        uint32_t n, d, cycles;
    };
    const D cases[] = {
        {0, 7, 2},                // quotient 0
        {6, 7, 2},                // just below the divisor
        {7, 7, 3},                // quotient 1: one bit
        {400000000, 1000000, 5},  // quotient 400: nine bits, three a cycle
        {0xFFFFFFFFu, 1, 12},     // 32 bits: 2 + 11 capped at 12
        {0x7FFFFFFFu, 1, 12},     // 31 bits: 2 + 11, capped
        {0xFFFFFFFu, 1, 12},      // 28 bits: 2 + 10 = 12, the cap itself
        {0x7FFFFFFu, 1, 11},      // 27 bits: one step below
        {0x7FFFFFFu, 0x7FFFFFFu, 3}, // wide operands, quotient 1
        {5, 0, 2},                // by zero: the result is zero at once
    };
    for (const D& c : cases) EXPECT_EQ(divideCycles(c.n, c.d), c.cycles) << c.n << " / " << c.d;
    int rn = -1, rm = -1;
    bool s = true;
    ASSERT_TRUE(isDivide(0xFBB3, 0xF3F2, rn, rm, s));
    EXPECT_EQ(rn, 3);
    EXPECT_EQ(rm, 2);
    EXPECT_FALSE(s);
    ASSERT_TRUE(isDivide(0xFB91, 0xF0F2, rn, rm, s));
    EXPECT_TRUE(s);
    EXPECT_FALSE(isDivide(0xFBA2, 0x0103, rn, rm, s)); // umull
}

// Two registers a cycle, at least one.
TEST(CycleModel, MultipleTransfersMoveTwoRegistersACycle) {
    EXPECT_EQ(multipleCycles(1), 1u);
    EXPECT_EQ(multipleCycles(2), 1u);
    EXPECT_EQ(multipleCycles(3), 2u);
    EXPECT_EQ(multipleCycles(16), 8u);
}

} // namespace
} // namespace twin::image
