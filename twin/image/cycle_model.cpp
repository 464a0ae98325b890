#include "cycle_model.hpp"

#include <bit>
#include <cstring>

namespace twin::image {
namespace {

struct Instruction {
    uint32_t cycles = cycles::kAlu;
    bool branch = false;     // may leave the straight line
    bool always = false;     // always does
};

bool wide(uint16_t h) { return (h >> 11) >= 0x1D; }

Instruction narrow(uint16_t h) {
    Instruction in;
    if ((h >> 10) == 0b010001) { // special data processing and branch/exchange
        if ((h >> 8) == 0b01000111) { // BX, BLX (register)
            in.branch = in.always = true;
        } else if (((h >> 8) & 3) != 1 && ((h & 7) | ((h >> 4) & 8)) == 15) { // ADD/MOV to the PC
            in.branch = in.always = true;
        }
    } else if ((h >> 11) == 0b01001 || (h >> 12) == 0b0101 || (h >> 13) == 0b011 || (h >> 12) == 0b1000 ||
               (h >> 12) == 0b1001) {
        in.cycles = cycles::kLoadStore;
    } else if ((h >> 9) == 0b1011010) { // PUSH
        in.cycles = multipleCycles(uint32_t(std::popcount(unsigned(h & 0x1FF))));
    } else if ((h >> 9) == 0b1011110) { // POP, with the PC a return
        in.cycles = multipleCycles(uint32_t(std::popcount(unsigned(h & 0x1FF))));
        in.branch = in.always = (h & 0x100) != 0;
    } else if ((h & 0xF500) == 0xB100) { // CBZ, CBNZ
        in.branch = true;
    } else if ((h >> 12) == 0b1100) { // STM, LDM
        in.cycles = multipleCycles(uint32_t(std::popcount(unsigned(h & 0xFF))));
    } else if ((h >> 12) == 0b1101) { // conditional branch; UDF and SVC (0b1110, 0b1111) are not
        in.branch = ((h >> 8) & 0xF) < 0xE;
    } else if ((h >> 11) == 0b11100) { // B
        in.branch = in.always = true;
    } else if ((h & 0xFFC0) == 0x4340) { // MULS
        in.cycles = cycles::kMultiply;
    }
    return in;
}

Instruction wide(uint16_t h1, uint16_t h2) {
    Instruction in;
    const uint32_t op1 = (h1 >> 11) & 3, op2 = (h1 >> 4) & 0x7F;
    if (op1 == 1) {
        if ((op2 & 0x64) == 0x00) { // load/store multiple
            const uint32_t op = (h1 >> 7) & 3, load = (h1 >> 4) & 1;
            if (op == 1 || op == 2) {
                in.cycles = multipleCycles(uint32_t(std::popcount(unsigned(h2))));
                in.branch = in.always = load && (h2 & 0x8000) != 0;
            }
        } else if ((op2 & 0x64) == 0x04) { // load/store dual or exclusive, table branch
            in.cycles = cycles::kLoadStore;
            if ((h1 & 0xFFF0) == 0xE8D0 && (h2 & 0xFFE0) == 0xF000) in.branch = in.always = true; // TBB, TBH
        } else if ((op2 & 0x40) != 0) { // coprocessor and floating point
            if ((h1 & 0xFE00) == 0xEC00 && (h1 & 0x01A0) != 0) { // VLDM/VSTM/VPUSH/VPOP, VLDR/VSTR
                const bool multiple = (h1 & 0x0100) == 0 || (h1 & 0x0020) != 0;
                const uint32_t words = h2 & 0xFF;
                in.cycles = multiple ? multipleCycles(words) : cycles::kLoadStore;
            } else if ((h1 & 0xFFB0) == 0xEE80 && (h2 & 0x0E50) == 0x0A00) { // VDIV
                in.cycles = cycles::kFpDivide;
            } else if ((h1 & 0xFFBF) == 0xEEB1 && (h2 & 0x0ED0) == 0x0AC0) { // VSQRT
                in.cycles = cycles::kFpDivide;
            }
        }
        return in; // data processing (shifted register): one cycle
    }
    if (op1 == 2) {
        if ((h2 & 0x8000) == 0) return in; // data processing (immediate)
        const uint32_t op = (h2 >> 12) & 5;
        if (op == 1 || op == 5 || op == 4) { // B.W (T4), BL, BLX
            in.branch = in.always = true;
        } else if (op == 0 && ((h1 >> 7) & 7) != 7) { // B<cond>.W (T3)
            in.branch = true;
        }
        return in; // MSR, MRS, hints, barriers: one cycle
    }
    // op1 == 3
    if ((op2 & 0x71) == 0x00 || (op2 & 0x67) == 0x01 || (op2 & 0x67) == 0x03 || (op2 & 0x67) == 0x05) {
        in.cycles = cycles::kLoadStore; // store single, loads byte/halfword/word
        if ((op2 & 0x67) == 0x05 && ((h2 >> 12) & 0xF) == 15) in.branch = in.always = true; // LDR PC
    } else if ((op2 & 0x78) == 0x30 || (op2 & 0x78) == 0x38) { // multiply, long multiply, divide
        int rn = 0, rm = 0;
        bool s = false;
        in.cycles = isDivide(h1, h2, rn, rm, s) ? cycles::kDivideMin : cycles::kMultiply;
    } else if ((op2 & 0x40) != 0) { // coprocessor and floating point (second encoding space)
        if ((h1 & 0xFFB0) == 0xEE80 && (h2 & 0x0E50) == 0x0A00) in.cycles = cycles::kFpDivide;
        else if ((h1 & 0xFFBF) == 0xEEB1 && (h2 & 0x0ED0) == 0x0AC0) in.cycles = cycles::kFpDivide;
    }
    return in; // data processing (register): one cycle
}

} // namespace

uint32_t divideCycles(uint32_t dividend, uint32_t divisor) {
    if (divisor == 0) return cycles::kDivideMin; // the result is zero at once
    const uint32_t bits = uint32_t(std::bit_width(dividend / divisor)); // the quotient's
    const uint32_t c = cycles::kDivideMin + (bits + 2) / 3;
    return c > cycles::kDivideMax ? cycles::kDivideMax : c;
}

bool isDivide(uint16_t h1, uint16_t h2, int& rn, int& rm, bool& isSigned) {
    // SDIV: 1111 1011 1001 nnnn 1111 dddd 1111 mmmm; UDIV: ... 1011 ...
    if ((h1 & 0xFFD0) != 0xFB90 || (h2 & 0xF0F0) != 0xF0F0) return false;
    isSigned = (h1 & 0x0020) == 0;
    rn = h1 & 0xF;
    rm = h2 & 0xF;
    return true;
}

BlockCost decodeBlock(const uint16_t* code, uint32_t size) {
    BlockCost b;
    uint32_t total = 0;
    Instruction last;
    for (uint32_t i = 0; i < size / 2; ++i) {
        if (wide(code[i]) && i + 1 < size / 2) {
            last = wide(code[i], code[i + 1]);
            ++i;
        } else {
            last = narrow(code[i]);
        }
        total += last.cycles;
        ++b.instructions;
    }
    if (b.instructions == 0) {
        b.instructions = 1;
        total = cycles::kAlu;
    }
    b.cycles = uint16_t(total > 0xFFFF ? 0xFFFF : total);
    b.takenExtra = last.branch ? uint8_t(cycles::kBranchTaken) : 0;
    b.branchAlways = last.always;
    return b;
}

void BlockCosts::fill(Entry& e, uint32_t address, uint32_t size) {
    const auto* code = reinterpret_cast<const uint16_t*>(uintptr_t(address));
    e.size = uint16_t(size);
    e.cost = decodeBlock(code, size);
    ++decoded_;
}

} // namespace twin::image
