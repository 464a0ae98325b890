#include "cycle_model.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace twin::image {
namespace {

// What decides how an instruction issues.
enum class Kind : uint8_t {
    Alu,        // data processing without a shifted operand
    Shift,      // a plain shift or rotate (LSL/LSR/ASR/ROR, by an immediate or a register)
    Shifted,    // data processing with a shifted register or a shifted 8-bit constant
    Dsp,        // extend, bitfield, byte reverse, count leading zeros, SIMD, saturating: older slot only
    Mul,        // the multiplier: MUL/MLA/MLS, the long and DSP multiplies
    Load,       // single load of a word (or PLD)
    LoadSub,    // single load of a byte or halfword
    Store,      // single store
    Alone,      // issues alone for `occupy` cycles: LDM/STM/PUSH/POP/LDRD/STRD/VLDM/VSTM, divides,
                // barriers, MRS/MSR, CPS, SVC, table branches, double-precision loads, two-register VMOV
    Branch,     // B, BL, BX, CBZ/CBNZ
    Nop,        // NOP, IT, hints
    Fp,         // floating-point arithmetic, single precision
    FpMac,      // VMLA/VMLS/VFMA/VFMS/VNMLA..., single precision
    FpDouble,   // floating-point arithmetic, double precision: older slot, `occupy` cycles
    FpLoad,     // VLDR.F32
    FpStore,    // VSTR.F32
    FpMove,     // VMOV between a core register and an FP register, VMRS
};

struct Insn {
    Kind kind = Kind::Alu;
    uint16_t reads = 0;      // core registers read in the late ALU
    uint16_t readsEarly = 0; // read a cycle sooner: shifted operand, extend/bitfield source, address
    uint16_t readsAcc = 0;   // a multiply's accumulator (read a cycle later than its operands)
    uint16_t readsStore = 0; // a store's data (taken as late as the result of the same cycle)
    uint16_t writes = 0;
    uint16_t writeback = 0;  // a single load or store's base written back (an address add: ALU timing)
    uint32_t fpReads = 0, fpWrites = 0, fpAcc = 0; // single-precision registers (a double is two)
    bool setsFlags = false, readsFlags = false;
    bool early = false;      // add/sub/mov without shift: a result the younger slot can use in the same cycle
    bool saturating = false; // DSP with a two-cycle result
    bool fmaChain = false;   // VFMA family (VMLA otherwise): the multiply path's latency
    uint8_t occupy = 1;      // cycles when issuing alone
    int base = -1;           // a single load's base register and offset (for the 32-bit banks)
    int32_t offset = 0;
    bool offsetKnown = false;
    Exit exit = Exit::FallThrough;
    bool backward = false;
    bool fp = false;         // a floating-point instruction (marks the FP context as in use)
    MemoryAccess mem;        // its data access (mem.base < 0: none that could reach a device)
};

MemoryAccess access(int base, int32_t offset, uint32_t span) {
    MemoryAccess m;
    m.base = int8_t(base);
    m.offset = offset;
    m.span = uint16_t(span);
    return m;
}

constexpr uint16_t bit(uint32_t r) { return uint16_t(1u << (r & 15)); }

bool isWide(uint16_t h) { return (h >> 11) >= 0x1D; }

// FP register fields as single-precision numbers (a double D names S2D and S2D+1).
uint32_t fpRegs(uint32_t number, bool dbl) {
    return dbl ? (number < 16 ? 3u << (2 * number) : 0u) : 1u << (number & 31);
}

Insn narrow(uint16_t h) {
    Insn in;
    const uint32_t lo = h & 7, mid = (h >> 3) & 7, hi3 = (h >> 6) & 7, r8 = (h >> 8) & 7;
    if ((h >> 13) == 0b000) {
        if ((h >> 11) == 0b00011) { // ADD/SUB register or 3-bit immediate
            in.reads = bit(mid) | ((h & 0x0400) ? 0 : bit(hi3));
            in.writes = bit(lo);
            in.early = true;
        } else { // LSL/LSR/ASR by an immediate
            in.kind = Kind::Shift;
            in.reads = bit(mid);
            in.writes = bit(lo);
        }
        in.setsFlags = true;
        return in;
    }
    if ((h >> 13) == 0b001) { // MOV/CMP/ADD/SUB with an 8-bit immediate
        const uint32_t op = (h >> 11) & 3;
        in.reads = op == 0 ? 0 : bit(r8);
        in.writes = op == 1 ? 0 : bit(r8);
        in.early = true;
        in.setsFlags = true;
        return in;
    }
    if ((h >> 10) == 0b010000) { // data processing, low registers
        const uint32_t op = (h >> 6) & 15;
        in.reads = bit(lo) | bit(mid);
        in.writes = bit(lo);
        in.setsFlags = true;
        if (op == 2 || op == 3 || op == 4 || op == 7) in.kind = Kind::Shift; // LSL, LSR, ASR, ROR
        if (op == 5 || op == 6) in.readsFlags = true;                          // ADC, SBC
        if (op == 8 || op == 10 || op == 11) in.writes = 0;                     // TST, CMP, CMN
        if (op == 9) in.reads = bit(mid);                                       // RSB #0
        if (op == 15) in.reads = bit(mid);                                      // MVN
        if (op == 13) in.kind = Kind::Mul;                                      // MULS
        return in;
    }
    if ((h >> 10) == 0b010001) { // special data processing and branch/exchange
        const uint32_t op = (h >> 8) & 3, rdn = (h & 7) | ((h >> 4) & 8), rm = (h >> 3) & 15;
        if (op == 3) { // BX, BLX
            in.kind = Kind::Branch;
            in.reads = bit(rm);
            in.exit = Exit::Indirect;
            if (h & 0x80) in.writes = bit(14);
            return in;
        }
        in.early = op != 1;
        in.reads = bit(rm) | (op == 2 ? 0 : bit(rdn));
        in.writes = op == 1 ? 0 : bit(rdn);
        in.setsFlags = op == 1;
        if (rdn == 15 && op != 1) { // ADD/MOV to the PC
            in.kind = Kind::Branch;
            in.exit = Exit::Indirect;
            in.writes = 0;
        }
        return in;
    }
    if ((h >> 11) == 0b01001) { // LDR literal
        in.kind = Kind::Load;
        in.writes = bit(r8);
        return in;
    }
    if ((h >> 12) == 0b0101) { // load/store, register offset
        const uint32_t op = (h >> 9) & 7;
        static constexpr uint8_t kSpan[] = {4, 2, 1, 1, 4, 2, 1, 2};
        in.readsEarly = bit(mid) | bit(hi3);
        in.mem = access(int(mid), 0, kSpan[op]);
        in.mem.index = int8_t(hi3);
        if (op <= 2) {
            in.kind = Kind::Store;
            in.readsStore = bit(lo);
        } else {
            in.kind = op == 4 ? Kind::Load : Kind::LoadSub;
            in.writes = bit(lo);
        }
        return in;
    }
    if ((h >> 13) == 0b011 || (h >> 12) == 0b1000) { // load/store word/byte/halfword, immediate offset
        const bool half = (h >> 12) == 0b1000, byte = !half && (h & 0x1000);
        const bool load = h & 0x0800;
        in.base = int(mid);
        in.offset = int32_t(((h >> 6) & 31) * (half ? 2 : byte ? 1 : 4));
        in.offsetKnown = true;
        in.mem = access(int(mid), in.offset, half ? 2 : byte ? 1 : 4);
        in.readsEarly = bit(mid);
        if (load) {
            in.kind = half || byte ? Kind::LoadSub : Kind::Load;
            in.writes = bit(lo);
        } else {
            in.kind = Kind::Store;
            in.readsStore = bit(lo);
        }
        return in;
    }
    if ((h >> 12) == 0b1001) { // load/store SP-relative
        in.base = 13;
        in.offset = int32_t((h & 0xFF) * 4);
        in.offsetKnown = true;
        in.mem = access(13, in.offset, 4);
        in.readsEarly = bit(13);
        if (h & 0x0800) {
            in.kind = Kind::Load;
            in.writes = bit(r8);
        } else {
            in.kind = Kind::Store;
            in.readsStore = bit(r8);
        }
        return in;
    }
    if ((h >> 12) == 0b1010) { // ADR, ADD Rd, SP, #imm
        in.reads = (h & 0x0800) ? bit(13) : 0;
        in.writes = bit(r8);
        in.early = true;
        return in;
    }
    if ((h >> 12) == 0b1011) { // miscellaneous
        if ((h >> 8) == 0b10110000) { // ADD/SUB SP, SP, #imm
            in.reads = in.writes = bit(13);
            in.early = true;
        } else if ((h & 0xF500) == 0xB100) { // CBZ, CBNZ
            in.kind = Kind::Branch;
            in.reads = bit(lo);
            in.exit = Exit::Conditional;
        } else if ((h >> 8) == 0b10110010 || (h >> 8) == 0b10111010) { // extends, byte reverses
            in.kind = Kind::Dsp;
            in.readsEarly = bit(mid);
            in.writes = bit(lo);
        } else if ((h >> 9) == 0b1011010 || (h >> 9) == 0b1011110) { // PUSH, POP
            const bool pop = h & 0x0800;
            const uint32_t n = uint32_t(std::popcount(unsigned(h & 0x1FF)));
            in.kind = Kind::Alone;
            in.occupy = uint8_t(multipleCycles(n));
            in.reads = bit(13);
            in.writes = bit(13) | (pop ? uint16_t(h & 0xFF) : 0);
            in.mem = access(13, 0, 4 * n);
            in.mem.down = !pop;
            if (!pop) in.readsStore = uint16_t((h & 0xFF) | ((h & 0x100) ? bit(14) : 0));
            if (pop && (h & 0x100)) {
                in.kind = Kind::Alone;
                in.exit = Exit::Indirect;
            }
        } else if ((h >> 8) == 0b10111111) { // IT, hints
            in.kind = Kind::Nop;
        } else { // CPS, BKPT, SETEND
            in.kind = Kind::Alone;
        }
        return in;
    }
    if ((h >> 12) == 0b1100) { // STM, LDM
        const uint32_t n = uint32_t(std::popcount(unsigned(h & 0xFF)));
        in.kind = Kind::Alone;
        in.occupy = uint8_t(multipleCycles(n));
        in.reads = bit(r8);
        in.mem = access(int(r8), 0, 4 * n);
        if (h & 0x0800) in.writes = uint16_t((h & 0xFF) | bit(r8));
        else in.readsStore = uint16_t(h & 0xFF), in.writes = bit(r8);
        return in;
    }
    if ((h >> 12) == 0b1101) { // conditional branch; UDF and SVC (0b1110, 0b1111) are not
        if (((h >> 8) & 0xF) >= 0xE) {
            in.kind = Kind::Alone;
            return in;
        }
        in.kind = Kind::Branch;
        in.exit = Exit::Conditional;
        in.readsFlags = true;
        in.backward = (h & 0x80) != 0;
        return in;
    }
    if ((h >> 11) == 0b11100) { // B
        in.kind = Kind::Branch;
        in.exit = Exit::Direct;
        return in;
    }
    return in;
}

// Floating point and the coprocessor space (first halfword with bits 15..13 = 111 and 11..9 = 110/111).
Insn floatingPoint(uint16_t h1, uint16_t h2) {
    Insn in;
    const bool dbl = (h2 & 0x0100) != 0;
    const uint32_t vd = dbl ? ((h1 >> 2) & 16) | ((h2 >> 12) & 15) : ((h2 >> 11) & 30) | ((h1 >> 6) & 1);
    const uint32_t vn = dbl ? ((h2 >> 3) & 16) | (h1 & 15) : ((h1 & 15) << 1) | ((h2 >> 7) & 1);
    const uint32_t vm = dbl ? ((h2 >> 1) & 16) | (h2 & 15) : ((h2 & 15) << 1) | ((h2 >> 5) & 1);
    if ((h2 & 0x0E00) != 0x0A00) { // not the FP unit's coprocessor: MCR/MRC and the like
        in.kind = Kind::Alone;
        return in;
    }
    in.fp = true;
    if ((h1 & 0xFFE0) == 0xEC40) { // VMOV of two core registers
        in.kind = Kind::Alone;
        const uint32_t rt = (h2 >> 12) & 15, rt2 = h1 & 15;
        if (h1 & 0x0010) in.writes = bit(rt) | bit(rt2);
        else in.reads = bit(rt) | bit(rt2);
        return in;
    }
    if ((h1 & 0xFE00) == 0xEC00) { // VLDR/VSTR, VLDM/VSTM/VPUSH/VPOP
        const bool load = h1 & 0x0010;
        const uint32_t rn = h1 & 15, words = h2 & 0xFF;
        const bool multiple = (h1 & 0x0100) == 0 || (h1 & 0x0020) != 0;
        in.readsEarly = bit(rn);
        const uint32_t regs = dbl ? words / 2 : words;
        uint32_t mask = 0;
        for (uint32_t i = 0; i < regs && vd + i < 32; ++i) mask |= fpRegs(vd + i, dbl);
        if (load) in.fpWrites = mask;
        else in.fpReads = mask;
        if (rn != 15) {
            const bool down = (h1 & 0x0100) != 0 && (h1 & 0x0080) == 0;
            in.mem = multiple ? access(int(rn), 0, words * 4)
                              : access(int(rn), int32_t(words * 4) * ((h1 & 0x0080) ? 1 : -1), dbl ? 8 : 4);
            in.mem.down = multiple && down;
        }
        if (multiple) {
            in.kind = Kind::Alone;
            in.occupy = uint8_t(multipleCycles(words));
            in.reads = bit(rn);
            if (h1 & 0x0020) in.writes = bit(rn);
        } else if (dbl) {
            in.kind = Kind::Alone;
        } else {
            in.kind = load ? Kind::FpLoad : Kind::FpStore;
            in.base = int(rn);
            in.offset = int32_t(words * 4) * ((h1 & 0x0080) ? 1 : -1);
            in.offsetKnown = rn != 15;
        }
        return in;
    }
    if ((h2 & 0x0010) != 0) { // transfers between core and FP registers, VMRS/VMSR
        in.kind = Kind::FpMove;
        const uint32_t rt = (h2 >> 12) & 15;
        if ((h1 & 0xFFEF) == 0xEEE1) { // VMSR/VMRS (FPSCR)
            if (h1 & 0x0010) {
                if (rt == 15) in.setsFlags = true; // APSR_nzcv
                else in.writes = bit(rt);
            } else {
                in.reads = bit(rt);
            }
            in.kind = Kind::Alone;
            return in;
        }
        const uint32_t sn = ((h1 & 15) << 1) | ((h2 >> 7) & 1);
        if (h1 & 0x0010) {
            in.writes = bit(rt);
            in.fpReads = 1u << sn;
        } else {
            in.reads = bit(rt);
            in.fpWrites = 1u << sn;
        }
        return in;
    }
    // Data processing.
    const uint32_t opc1 = ((h1 >> 4) & 0xB), opc3 = (h2 >> 6) & 1;
    in.kind = dbl ? Kind::FpDouble : Kind::Fp;
    in.fpWrites = fpRegs(vd, dbl);
    in.fpReads = fpRegs(vn, dbl) | fpRegs(vm, dbl);
    if (opc1 == 0b0000 || opc1 == 0b0001 || opc1 == 0b1001 || opc1 == 0b1010) { // VMLA/VMLS, VNMLA/VNMLS, VFNMA, VFMA
        const bool fused = opc1 >= 0b1001;
        if (opc1 == 0b0001 && opc3 == 1) { // VNMUL: a multiply
        } else {
            in.fpAcc = fpRegs(vd, dbl);
            in.fmaChain = fused;
            if (!dbl) in.kind = Kind::FpMac;
            else in.occupy = fused ? 7 : 8;
        }
    } else if (opc1 == 0b0010) { // VMUL
        if (dbl) in.occupy = 5;
    } else if (opc1 == 0b1000) { // VDIV
        in.kind = Kind::Alone;
        in.occupy = dbl ? 30 : 16;
    } else if (opc1 == 0b1011) { // other: VMOV immediate/register, VABS, VNEG, VSQRT, VCMP, VCVT
        const uint32_t opc2 = h1 & 15;
        in.fpReads = fpRegs(vm, dbl);
        if (opc3 == 0) { // VMOV immediate
            in.fpReads = 0;
        } else if (opc2 == 0b0001 && (h2 & 0x0080)) { // VSQRT
            in.kind = Kind::Alone;
            in.occupy = dbl ? 30 : 14;
        } else if (opc2 == 0b0100 || opc2 == 0b0101) { // VCMP, VCMPE
            in.fpWrites = 0;
            in.fpReads = opc2 == 0b0101 ? fpRegs(vd, dbl) : fpRegs(vd, dbl) | fpRegs(vm, dbl);
        } else if (opc2 == 0b0111 || opc2 >= 0b1000) { // conversions: sizes differ, charged as singles
            in.kind = Kind::Fp;
            in.fpReads = 1u << (vm & 31);
            in.fpWrites = 1u << (vd & 31);
        }
    }
    return in;
}

Insn wide(uint16_t h1, uint16_t h2) {
    Insn in;
    const uint32_t op1 = (h1 >> 11) & 3, op2 = (h1 >> 4) & 0x7F;
    const uint32_t rn = h1 & 15, rd = (h2 >> 8) & 15, rm = h2 & 15, rt = (h2 >> 12) & 15;
    if (op1 == 1) {
        if ((op2 & 0x64) == 0x00) { // load/store multiple
            const uint32_t n = uint32_t(std::popcount(unsigned(h2)));
            const bool load = h1 & 0x0010;
            in.kind = Kind::Alone;
            in.occupy = uint8_t(multipleCycles(n));
            in.reads = bit(rn);
            in.mem = access(int(rn), 0, 4 * n);
            in.mem.down = ((h1 >> 7) & 3) == 2;
            if (h1 & 0x0020) in.writes = bit(rn);
            if (load) in.writes |= uint16_t(h2 & 0x7FFF);
            else in.readsStore = uint16_t(h2);
            if (load && (h2 & 0x8000)) in.exit = Exit::Indirect;
            return in;
        }
        if ((op2 & 0x64) == 0x04) { // load/store dual or exclusive, table branch
            if ((h1 & 0xFFF0) == 0xE8D0 && (h2 & 0xFFE0) == 0xF000) { // TBB, TBH
                in.kind = Kind::Alone;
                in.occupy = 2;
                in.reads = bit(rn) | bit(rm);
                in.exit = Exit::Indirect;
                return in;
            }
            const bool load = h1 & 0x0010;
            if ((h1 & 0x0120) == 0 && (h1 & 0x0080) == 0) { // exclusives (op1 = 00 with P = W = 0)
                in.kind = load ? Kind::Load : Kind::Store;
                in.readsEarly = bit(rn);
                in.mem = access(int(rn), int32_t(h2 & 0xFF) * 4, 4);
                if (load) in.writes = bit(rt);
                else in.readsStore = bit(rt), in.writes = bit(rd);
                return in;
            }
            in.kind = Kind::Alone; // LDRD, STRD
            in.readsEarly = bit(rn);
            if (rn != 15) {
                const bool p = h1 & 0x0100, u = h1 & 0x0080;
                in.mem = access(int(rn), p ? int32_t(h2 & 0xFF) * 4 * (u ? 1 : -1) : 0, 8);
            }
            if (h1 & 0x0020) in.writes = bit(rn);
            if (load) in.writes |= bit(rt) | bit(rd);
            else in.readsStore = bit(rt) | bit(rd);
            return in;
        }
        if ((op2 & 0x40) != 0) return floatingPoint(h1, h2);
        // Data processing, shifted register.
        const uint32_t op = (h1 >> 5) & 15;
        const bool setFlags = h1 & 0x0010;
        const uint32_t shift = ((h2 >> 10) & 0x1C) | ((h2 >> 6) & 3), type = (h2 >> 4) & 3;
        const bool shifted = shift != 0 || type != 0;
        in.setsFlags = setFlags;
        in.writes = bit(rd);
        if (op == 0b0110) { // PKHBT/PKHTB
            in.kind = Kind::Dsp;
            in.readsEarly = bit(rn) | bit(rm);
            return in;
        }
        if (op == 0b0010 && rn == 15) { // MOV, or a plain shift
            in.kind = shifted ? Kind::Shift : Kind::Alu;
            in.early = !shifted;
            in.reads = bit(rm);
            return in;
        }
        in.kind = shifted ? Kind::Shifted : Kind::Alu;
        in.early = !shifted && (op == 0b1000 || op == 0b1101); // ADD, SUB
        in.reads = (op == 0b0011 && rn == 15) ? 0 : bit(rn); // MVN has no Rn
        if (shifted) in.readsEarly = bit(rm);
        else in.reads |= bit(rm);
        if (op == 0b1010 || op == 0b1011) in.readsFlags = true; // ADC, SBC
        if (rd == 15 && setFlags) in.writes = 0;                // TST, TEQ, CMN, CMP
        return in;
    }
    if (op1 == 2) {
        if ((h2 & 0x8000) == 0) { // data processing, immediate
            in.writes = bit(rd);
            if ((h1 & 0x0200) == 0) { // modified immediate
                const uint32_t op = (h1 >> 5) & 15, i3 = ((h1 >> 7) & 8) | ((h2 >> 12) & 7);
                const bool setFlags = h1 & 0x0010;
                in.kind = i3 >= 4 ? Kind::Shifted : Kind::Alu; // a shifted 8-bit constant
                in.early = i3 < 4 && (op == 0b1000 || op == 0b1101 || (op == 0b0010 && rn == 15));
                in.reads = (rn == 15 && (op == 0b0010 || op == 0b0011)) ? 0 : bit(rn);
                in.setsFlags = setFlags;
                if (op == 0b1010 || op == 0b1011) in.readsFlags = true;
                if (rd == 15 && setFlags) in.writes = 0;
                return in;
            }
            const uint32_t op = (h1 >> 4) & 0x1F;
            if (op == 0b00000 || op == 0b01010 || op == 0b00100) { // ADDW, SUBW, MOVW
                in.reads = op == 0b00100 || rn == 15 ? 0 : bit(rn);
                in.early = true;
            } else if (op == 0b01100) { // MOVT: pairs with the MOVW before it
                in.reads = bit(rd);
                in.early = true;
            } else { // SSAT, USAT, SBFX, UBFX, BFI, BFC
                in.kind = Kind::Dsp;
                in.readsEarly = rn == 15 ? 0 : bit(rn);
                if (op == 0b10110) in.reads = bit(rd); // BFI/BFC keep the other bits
                in.saturating = op == 0b10000 || op == 0b10010 || op == 0b11000 || op == 0b11010;
            }
            return in;
        }
        const uint32_t op = (h2 >> 12) & 5;
        if (op == 1 || op == 5 || op == 4) { // B.W (T4), BL, BLX
            in.kind = Kind::Branch;
            in.exit = Exit::Direct;
            if (op != 1) in.writes = bit(14);
            return in;
        }
        if (op == 0 && ((h1 >> 7) & 7) != 7) { // B<cond>.W (T3)
            in.kind = Kind::Branch;
            in.exit = Exit::Conditional;
            in.readsFlags = true;
            in.backward = (h1 & 0x0400) != 0;
            return in;
        }
        if ((h1 & 0xFFF0) == 0xF3A0 && (h2 & 0xFF00) == 0x8000) { // hints: NOP.W, YIELD, WFE, WFI, SEV
            in.kind = (h2 & 0xFF) == 2 || (h2 & 0xFF) == 3 ? Kind::Alone : Kind::Nop;
            return in;
        }
        in.kind = Kind::Alone; // MSR, MRS, barriers, CPS
        if ((h1 & 0xFFE0) == 0xF3E0) in.writes = bit(rd); // MRS
        else if ((h1 & 0xFFE0) == 0xF380) in.reads = bit(rn);
        return in;
    }
    // op1 == 3
    if ((op2 & 0x71) == 0x00 || (op2 & 0x67) == 0x01 || (op2 & 0x67) == 0x03 || (op2 & 0x67) == 0x05) {
        const bool store = (op2 & 0x71) == 0x00;
        const uint32_t size = (h1 >> 5) & 3; // 0 byte, 1 halfword, 2 word
        const uint32_t span = 1u << std::min<uint32_t>(size, 2);
        in.readsEarly = rn == 15 ? 0 : bit(rn);
        if ((h1 & 0x0080) != 0 || rn == 15) { // 12-bit immediate
            in.base = int(rn);
            in.offset = int32_t(h2 & 0xFFF);
            in.offsetKnown = rn != 15;
            if (rn != 15) in.mem = access(int(rn), in.offset, span);
        } else if ((h2 & 0x0FC0) == 0) { // register offset
            in.readsEarly |= bit(rm);
            in.mem = access(int(rn), 0, span);
            in.mem.index = int8_t(rm);
            in.mem.shift = uint8_t((h2 >> 4) & 3);
        } else { // 8-bit immediate, with index and writeback
            const bool p = h2 & 0x0400, u = h2 & 0x0200, w = h2 & 0x0100;
            in.base = int(rn);
            in.offset = p ? int32_t(h2 & 0xFF) * (u ? 1 : -1) : 0;
            in.offsetKnown = true;
            in.mem = access(int(rn), in.offset, span);
            if (w) in.writeback = bit(rn);
        }
        if (store) {
            in.kind = Kind::Store;
            in.readsStore = bit(rt);
            return in;
        }
        if (rt == 15) {
            if (size == 2) { // LDR PC
                in.kind = Kind::Alone;
                in.exit = Exit::Indirect;
            } else {
                in.kind = Kind::Load; // PLD, PLI
            }
            return in;
        }
        in.kind = size == 2 ? Kind::Load : Kind::LoadSub;
        in.writes |= bit(rt);
        return in;
    }
    if ((op2 & 0x70) == 0x20) { // data processing, register
        in.writes = bit(rd);
        const uint32_t op = (h1 >> 4) & 15;
        if ((op & 0x8) == 0 && (h2 & 0xF0) == 0) { // LSL/LSR/ASR/ROR by a register
            in.kind = Kind::Shift;
            in.reads = bit(rn) | bit(rm);
            in.setsFlags = h1 & 0x0010;
            return in;
        }
        in.kind = Kind::Dsp; // extends, SIMD add/subtract, saturating, REV, RBIT, CLZ, SEL
        in.readsEarly = bit(rm) | (rn == 15 ? 0 : bit(rn));
        in.saturating = (h2 & 0x00C0) == 0x0080 && op >= 8 && (h1 & 0x0070) == 0x0000; // QADD family
        return in;
    }
    if ((op2 & 0x78) == 0x30) { // multiply, multiply-accumulate, DSP multiplies
        in.kind = Kind::Mul;
        in.readsEarly = bit(rn) | bit(rm);
        in.writes = bit(rd);
        if (rt != 15) in.readsAcc = bit(rt);
        return in;
    }
    if ((op2 & 0x78) == 0x38) { // long multiply, divide
        int a = 0, b = 0;
        bool s = false;
        if (isDivide(h1, h2, a, b, s)) {
            in.kind = Kind::Alone;
            in.occupy = uint8_t(cycles::kDivideMin);
            in.reads = bit(rn) | bit(rm);
            in.writes = bit(rd);
            return in;
        }
        in.kind = Kind::Mul;
        in.readsEarly = bit(rn) | bit(rm);
        in.writes = bit(rt) | bit(rd);
        if ((h1 & 0x0040) != 0) in.readsAcc = bit(rt) | bit(rd); // the accumulating ones
        return in;
    }
    if ((op2 & 0x40) != 0) return floatingPoint(h1, h2);
    return in;
}

Insn decode(const uint16_t* code, uint32_t halfwords, uint32_t& i) {
    if (isWide(code[i]) && i + 1 < halfwords) {
        const Insn in = wide(code[i], code[i + 1]);
        i += 2;
        return in;
    }
    return narrow(code[i++]);
}

bool single(Kind k) { return k == Kind::Alone; }
bool fpArith(Kind k) { return k == Kind::Fp || k == Kind::FpMac || k == Kind::FpDouble; }
bool loadLike(Kind k) { return k == Kind::Load || k == Kind::LoadSub || k == Kind::FpLoad; }
bool storeLike(Kind k) { return k == Kind::Store || k == Kind::FpStore; }
bool fpTransfer(Kind k) { return k == Kind::FpLoad || k == Kind::FpStore || k == Kind::FpMove; }

// Whether `younger` may issue in the same cycle as `older` (structure only; dependencies apart).
bool pairs(const Insn& older, const Insn& younger) {
    const Kind a = older.kind, b = younger.kind;
    if (single(a) || single(b)) return false;
    if (b == Kind::Dsp || b == Kind::FpDouble) return false;  // older slot only
    if (a == Kind::Dsp && b == Kind::Shifted) return false;
    if (a == Kind::Shifted && b == Kind::Shifted) return false;
    if (storeLike(a) && storeLike(b)) return false;            // one store pipe
    if (a == Kind::Mul && (b == Kind::Mul || storeLike(b))) return false; // one multiplier
    if (storeLike(a) && b == Kind::Mul) return false;
    if (fpArith(a) && fpArith(b)) return false;                // one FP pipe
    if ((a == Kind::FpMac && fpTransfer(b)) || (fpTransfer(a) && b == Kind::FpMac)) return false;
    if (a == Kind::FpDouble && (loadLike(b) || storeLike(b))) return false;
    if (loadLike(a) && loadLike(b)) { // two loads: only to different 32-bit banks
        if (older.base < 0 || older.base != younger.base || !older.offsetKnown || !younger.offsetKnown) return false;
        if (older.writeback & bit(uint32_t(older.base))) return false; // the written-back base in the same cycle
        return ((older.offset ^ younger.offset) & 4) != 0;
    }
    return true;
}

// The pipeline as the block's instructions issue: the cycle at which each register's value may be read
// by each kind of consumer.
struct Scoreboard {
    int32_t late[16] = {}, early[16] = {}, acc[16] = {}, store[16] = {}, address[16] = {};
    int32_t sameCycle[16];  // the cycle in which the older slot's early ALU produced it
    int32_t fp[32] = {}, fpAccum[32] = {}, fpStore[32] = {};
    int32_t flags = 0, flagsSetAt = -100;
    Scoreboard() { std::fill(std::begin(sameCycle), std::end(sameCycle), -1); }

    // The first cycle `in` may issue at, given its operands; `slot1` tells whether it would sit in the
    // younger slot of cycle `now` (where the older slot's early result is visible).
    int32_t ready(const Insn& in, int32_t now, bool slot1) const {
        int32_t t = 0;
        for (uint32_t r = 0; r < 16; ++r) {
            const uint16_t m = bit(r);
            if (in.reads & m) {
                const int32_t need = (slot1 && sameCycle[r] == now && in.kind != Kind::Shifted) ? now : late[r];
                t = std::max(t, in.kind == Kind::Branch ? 0 : need); // a predicted branch waits for nothing
            }
            if (in.readsEarly & m) t = std::max(t, (in.kind == Kind::Load || in.kind == Kind::LoadSub ||
                                                    in.kind == Kind::Store || in.kind == Kind::FpLoad ||
                                                    in.kind == Kind::FpStore || in.kind == Kind::Alone)
                                                       ? address[r]
                                                       : early[r]);
            if (in.readsAcc & m) t = std::max(t, acc[r]);
            if (in.readsStore & m) t = std::max(t, store[r]);
        }
        if (in.readsFlags && in.kind != Kind::Branch) t = std::max(t, flags);
        for (uint32_t s = 0; s < 32; ++s) {
            const uint32_t m = 1u << s;
            if (in.fpReads & m) t = std::max(t, storeLike(in.kind) ? fpStore[s] : fp[s]);
            if (in.fpAcc & m) t = std::max(t, fpAccum[s]);
        }
        return t;
    }

    void issued(const Insn& in, int32_t c, bool slot0) {
        for (uint32_t r = 0; r < 16; ++r) {
            if (!((in.writes | in.writeback) & bit(r))) continue;
            int32_t l = c + 1, e = c + 1, a = c + 1, s = c, ac = c + 1;
            switch ((in.writes & bit(r)) ? in.kind : Kind::Alu) {
            case Kind::Load: e = a = c + 2; break;                 // ALU next cycle; early readers +1
            case Kind::LoadSub: l = s = ac = c + 2, e = a = c + 3; break;
            case Kind::Mul: l = e = s = c + 2, a = c + 4, ac = c + 1; break; // accumulate chains one a cycle
            case Kind::Dsp: a = c + 2; if (in.saturating) l = e = s = ac = a = c + 2; break;
            case Kind::Alone: l = e = a = s = ac = c + in.occupy; break;
            case Kind::FpMove: l = e = a = c + 1; break;
            default: break;
            }
            late[r] = l;
            early[r] = e;
            address[r] = a;
            store[r] = s;
            acc[r] = ac;
            sameCycle[r] = (slot0 && in.early) ? c : -1;
        }
        if (in.setsFlags) {
            flags = c + (in.kind == Kind::Alone ? in.occupy : 1);
            flagsSetAt = c;
        }
        for (uint32_t s = 0; s < 32; ++s) {
            if (!(in.fpWrites & (1u << s))) continue;
            int32_t l = c + 3, st = c + 1, ac = c + 3;
            if (in.kind == Kind::FpLoad) l = st = c + 1, ac = c + 3;
            else if (in.kind == Kind::FpMove) l = ac = c + 3, st = c + 1;
            else if (in.kind == Kind::FpMac) l = in.fmaChain ? c + 5 : c + 6, st = in.fmaChain ? c + 3 : c + 4, ac = c + 3;
            else if (in.kind == Kind::Alone || in.kind == Kind::FpDouble) l = st = ac = c + std::max<int32_t>(in.occupy, 3);
            fp[s] = l;
            fpStore[s] = st;
            fpAccum[s] = ac;
        }
    }
};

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

BlockCost decodeBlock(const uint16_t* code, uint32_t size, std::vector<MemoryAccess>* accesses) {
    BlockCost b;
    const uint32_t halfwords = size / 2;
    Scoreboard sb;
    int32_t cycle = 0;   // the cycle being filled
    int slot = 0;        // instructions issued in it
    int32_t end = 0;     // the first cycle after everything issued
    Insn older;          // slot 0's instruction of the current cycle
    Insn last;
    int32_t lastCycle = 0;
    for (uint32_t i = 0; i < halfwords;) {
        b.branchAt = uint16_t(2 * i);
        const Insn in = decode(code, halfwords, i);
        ++b.instructions;
        b.usesFp |= in.fp;
        if (slot == 1 && pairs(older, in) && sb.ready(in, cycle, true) <= cycle) {
            slot = 2; // the younger slot
        } else {
            if (slot != 0) ++cycle;
            cycle = std::max(cycle, sb.ready(in, cycle, false));
            slot = 1;
            older = in;
        }
        sb.issued(in, cycle, slot == 1);
        if (accesses && in.mem.base >= 0) {
            MemoryAccess m = in.mem;
            m.cycle = uint16_t(cycle);
            accesses->push_back(m);
            ++b.accessCount;
        }
        end = std::max(end, cycle + (single(in.kind) || in.kind == Kind::FpDouble ? in.occupy : 1));
        if (single(in.kind) || in.kind == Kind::FpDouble) { // nothing pairs with it or issues under it
            cycle += in.occupy;
            slot = 0;
        }
        last = in;
        lastCycle = cycle;
    }
    if (b.instructions == 0) {
        b.instructions = 1;
        end = 1;
    }
    b.cycles = uint16_t(std::min<int32_t>(end, 0xFFFF));
    b.exit = last.exit;
    b.backward = last.backward;
    if (last.exit == Exit::Conditional) {
        // The flags (or CBZ's register) three cycles or more before the branch: the shorter refill.
        int32_t setAt = sb.flagsSetAt;
        if (!last.readsFlags) {
            setAt = -100;
            for (uint32_t r = 0; r < 16; ++r)
                if (last.reads & bit(r)) setAt = std::max(setAt, sb.late[r] - 1);
        }
        b.mispredict = uint8_t(lastCycle - setAt >= 3 ? cycles::kMispredictEarlyFlags : cycles::kMispredict);
    } else if (last.exit == Exit::Indirect) {
        b.mispredict = uint8_t(cycles::kMispredict);
    }
    return b;
}

uint32_t BranchPredictor::resolve(const BlockCost& cost, uint32_t address, bool taken, uint32_t next) {
    if (cost.exit != Exit::Conditional && cost.exit != Exit::Indirect) return 0;
    State& s = at(address + cost.branchAt);
    if (cost.exit == Exit::Conditional) {
        if (!s.trained) {
            s.predicted = cost.backward ? 2 : 1;
            s.trained = true;
        }
        const bool predictedTaken = s.predicted >= 2;
        if (taken && s.predicted < 3) ++s.predicted;
        if (!taken && s.predicted > 0) --s.predicted;
        return predictedTaken == taken ? 0 : cost.mispredict;
    }
    const bool right = s.trained && s.predicted == next;
    s.predicted = next;
    s.trained = true;
    return right ? 0 : cost.mispredict;
}

void BlockCosts::fill(Entry& e, uint32_t address, uint32_t size) {
    const auto* code = reinterpret_cast<const uint16_t*>(uintptr_t(address));
    e.size = uint16_t(size);
    e.cost = decodeBlock(code, size, &accesses_);
    e.cost.accessFirst = uint32_t(accesses_.size()) - e.cost.accessCount;
    ++decoded_;
}

} // namespace twin::image
