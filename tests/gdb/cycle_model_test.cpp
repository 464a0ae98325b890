// The image twin's cycle model: each instruction class decoded from encodings the cross assembler
// produced (arm-none-eabi-as, Cortex-M7 with its FPU), its cycles and whether it branches; divides by
// the quotient's size at each end of their range.
#include <gtest/gtest.h>

#include <vector>

#include "cycle_model.hpp"

namespace twin::image {
namespace {

struct Case {
    const char* what;
    std::vector<uint16_t> code;
    uint32_t cycles;
    bool branch, always;
};

const Case kCases[] = {
    {"adds r0, r1, r2", {0x1888}, cycles::kAlu, false, false},
    {"muls r0, r1", {0x4348}, cycles::kMultiply, false, false},
    {"ldr r0, [r1, #4]", {0x6848}, cycles::kLoadStore, false, false},
    {"str r0, [sp, #8]", {0x9002}, cycles::kLoadStore, false, false},
    {"push {r4-r7, lr}", {0xB5F0}, 1 + 3, false, false},
    {"pop {r4-r7, pc}", {0xBDF0}, 1 + 3, true, true},
    {"pop {r4, r5}", {0xBC30}, 1 + 1, false, false},
    {"ldmia r0!, {r1-r3}", {0xC80E}, 1 + 2, false, false},
    {"bx lr", {0x4770}, cycles::kAlu, true, true},
    {"mov pc, r0", {0x4687}, cycles::kAlu, true, true},
    {"mov r8, r0", {0x4680}, cycles::kAlu, false, false},
    {"cbz r0, +6", {0xB108}, cycles::kAlu, true, false},
    {"cbnz r0, +6", {0xB908}, cycles::kAlu, true, false},
    {"bne.n", {0xD1FE}, cycles::kAlu, true, false},
    {"svc 0", {0xDF00}, cycles::kAlu, false, false},
    {"b.n", {0xE7FD}, cycles::kAlu, true, true},
    {"bl", {0xF7FF, 0xFFFC}, cycles::kAlu, true, true},
    {"bne.w", {0xF47F, 0xAFFA}, cycles::kAlu, true, false},
    {"b.w", {0xF7FF, 0xBFF8}, cycles::kAlu, true, true},
    {"udiv r3, r3, r2", {0xFBB3, 0xF3F2}, cycles::kDivideMin, false, false},
    {"sdiv r0, r1, r2", {0xFB91, 0xF0F2}, cycles::kDivideMin, false, false},
    {"mul.w r0, r1, r2", {0xFB01, 0xF002}, cycles::kMultiply, false, false},
    {"umull r0, r1, r2, r3", {0xFBA2, 0x0103}, cycles::kMultiply, false, false},
    {"ldr.w pc, [sp], #4", {0xF85D, 0xFB04}, cycles::kLoadStore, true, true},
    {"stmdb sp!, {r4-r11, lr}", {0xE92D, 0x4FF0}, 1 + 5, false, false},
    {"ldmia.w sp!, {r4-r11, pc}", {0xE8BD, 0x8FF0}, 1 + 5, true, true},
    {"tbb [pc, r0]", {0xE8DF, 0xF000}, cycles::kLoadStore, true, true},
    {"vdiv.f32 s0, s1, s2", {0xEE80, 0x0A81}, cycles::kFpDivide, false, false},
    {"vsqrt.f32 s0, s1", {0xEEB1, 0x0AE0}, cycles::kFpDivide, false, false},
    {"vadd.f32 s0, s1, s2", {0xEE30, 0x0A81}, cycles::kAlu, false, false},
    {"vpush {d8-d10}", {0xED2D, 0x8B06}, 1 + 3, false, false},
    {"vldr s0, [r0]", {0xED90, 0x0A00}, cycles::kLoadStore, false, false},
    {"ldrd r0, r1, [r2]", {0xE9D2, 0x0100}, cycles::kLoadStore, false, false},
    {"add.w r0, r1, r2, lsl #2", {0xEB01, 0x0082}, cycles::kAlu, false, false},
    {"movw r0, #1234", {0xF240, 0x40D2}, cycles::kAlu, false, false},
    {"dsb sy", {0xF3BF, 0x8F4F}, cycles::kAlu, false, false},
};

TEST(CycleModel, EachInstructionClassAlone) {
    for (const Case& c : kCases) {
        const BlockCost b = decodeBlock(c.code.data(), uint32_t(2 * c.code.size()));
        EXPECT_EQ(b.instructions, 1u) << c.what;
        EXPECT_EQ(b.cycles, c.cycles) << c.what;
        EXPECT_EQ(b.takenExtra, c.branch ? cycles::kBranchTaken : 0u) << c.what;
        EXPECT_EQ(b.branchAlways, c.always) << c.what;
    }
}

// A block is the sum of its instructions; only its last one's branch counts (the engine ends a block
// at a branch).
TEST(CycleModel, BlockSumsItsInstructionsAndEndsWithTheLastBranch) {
    std::vector<uint16_t> code;
    uint32_t sum = 0;
    for (const Case& c : kCases) {
        code.insert(code.end(), c.code.begin(), c.code.end());
        sum += c.cycles;
    }
    code.push_back(0xD1FE); // bne.n: conditional
    const BlockCost b = decodeBlock(code.data(), uint32_t(2 * code.size()));
    EXPECT_EQ(b.instructions, std::size(kCases) + 1);
    EXPECT_EQ(b.cycles, sum + cycles::kAlu);
    EXPECT_EQ(b.takenExtra, cycles::kBranchTaken);
    EXPECT_FALSE(b.branchAlways);
    code.back() = 0x1888; // adds: falls through
    EXPECT_EQ(decodeBlock(code.data(), uint32_t(2 * code.size())).takenExtra, 0u);
}

// The firmware's delay loop on the cycle counter: ldr, subs, cmp, bcc back.
TEST(CycleModel, TheDelayLoopPass) {
    const uint16_t loop[] = {0x6850, 0x1A40, 0x4298, 0xD3FB}; // as the firmware image has it
    const BlockCost b = decodeBlock(loop, sizeof loop);
    EXPECT_EQ(b.instructions, 4u);
    EXPECT_EQ(b.cycles, cycles::kLoadStore + 3 * cycles::kAlu);
    EXPECT_EQ(b.takenExtra, cycles::kBranchTaken);
}

TEST(CycleModel, DivideEndsEarlyByTheQuotientsSize) {
    struct D {
        uint32_t n, d, cycles;
    };
    const D cases[] = {
        {0, 7, cycles::kDivideMin},          // quotient 0
        {6, 7, cycles::kDivideMin},          // just below the divisor
        {7, 7, cycles::kDivideMin + 1},      // quotient 1: one bit
        {400000000, 1000000, 2 + 3},         // quotient 400: nine bits, three a cycle
        {0xFFFFFFFFu, 1, cycles::kDivideMax}, // 32 bits: 2 + 11 capped at 12
        {0x7FFFFFFFu, 1, cycles::kDivideMax}, // 31 bits: 2 + 11, capped
        {0xFFFFFFFu, 1, cycles::kDivideMax},  // 28 bits: 2 + 10 = 12, the cap itself
        {0x7FFFFFFu, 1, cycles::kDivideMax - 1}, // 27 bits: one step below
        {0x7FFFFFFu, 0x7FFFFFFu, cycles::kDivideMin + 1}, // wide operands, quotient 1
        {5, 0, cycles::kDivideMin},          // by zero: the result is zero at once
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

TEST(CycleModel, MultipleTransfersMoveTwoRegistersACycle) {
    EXPECT_EQ(multipleCycles(1), 2u);
    EXPECT_EQ(multipleCycles(2), 2u);
    EXPECT_EQ(multipleCycles(3), 3u);
    EXPECT_EQ(multipleCycles(16), 9u);
}

} // namespace
} // namespace twin::image
