// Reset and clock controller: oscillators and PLLs with their ready flags, the system clock switch,
// the bus dividers, kernel clock selections and peripheral clock enables.
#include <cstdio>

#include "rcc.hpp"

namespace twin {
namespace {

// Register offsets.
enum : uint32_t {
    CR = 0x00, CFGR = 0x10, D1CFGR = 0x18, D2CFGR = 0x1C, D3CFGR = 0x20, PLLCKSELR = 0x28, PLLCFGR = 0x2C,
    PLL1DIVR = 0x30, PLL1FRACR = 0x34, PLL2DIVR = 0x38, PLL2FRACR = 0x3C, PLL3DIVR = 0x40, PLL3FRACR = 0x44,
    D1CCIPR = 0x4C, D2CCIP1R = 0x50, D2CCIP2R = 0x54, D3CCIPR = 0x58, CIER = 0x60, CIFR = 0x64, CICR = 0x68,
    RSR = 0xD0, AHB3ENR = 0xD4, AHB1ENR = 0xD8, AHB2ENR = 0xDC, AHB4ENR = 0xE0, APB3ENR = 0xE4,
    APB1LENR = 0xE8, APB1HENR = 0xEC, APB2ENR = 0xF0, APB4ENR = 0xF4,
    // Each C1_ offset lies 0x60 above its plain counterpart (0x130 against 0xD0 for RSR), so
    // read() and write() subtract 0x60 and both addresses reach one register.
    C1_RSR = 0x130, C1_AHB3ENR = 0x134, C1_APB4ENR = 0x154,
};

// CR: on bit and ready bit of each oscillator, by RccModel::Osc.
constexpr uint32_t kOnBit[] = {0, 7, 12, 16, 24, 26, 28};
// Two tables are needed because the gap varies: HSI has its ready bit two above its on bit, the
// others one above. Their order must follow the Osc enum, which indexes both.
constexpr uint32_t kRdyBit[] = {2, 8, 13, 17, 25, 27, 29};

constexpr double kHsiHz = 64e6, kCsiHz = 4e6, kHsi48Hz = 48e6, kLseHz = 32768;

// AHB prescaler encoding (D1CPRE, HPRE).
double ahbDiv(uint32_t f) {
    // Codes 8 to 15 index this table, which jumps from 16 to 64 with no 32: code 11 gives 16, code
    // 12 gives 64.
    static const double d[] = {2, 4, 8, 16, 64, 128, 256, 512};
    return f < 8 ? 1 : d[f - 8];
}
// Codes below 4 leave the clock undivided; from there each step doubles the divider: 4 gives 2, 7
// gives 16.
double apbDiv(uint32_t f) { return f < 4 ? 1 : double(1u << (f - 3)); }

} // namespace

RccModel::RccModel(Board& board) : Device("rcc", kBase, 0x400), board_(board) {
    reg(CR) = (1u << 0) | (1u << 2) | (1u << 5) | (1u << 14) | (1u << 15); // HSI on and ready, domains ready
    // Source 0 (HSI) with DIVM 32 gives each PLL a 64 MHz / 32 = 2 MHz reference. The divider
    // words below hold N = 128 + 1 and P, Q, R = 1 + 1, which works out as a 258 MHz VCO and 129
    // MHz outputs.
    reg(PLLCKSELR) = 0x02020200;
    reg(PLLCFGR) = 0x01FF0000;
    reg(PLL1DIVR) = reg(PLL2DIVR) = reg(PLL3DIVR) = 0x01010280;
    reg(RSR) = 0x00FE0000; // power-on reset flags
}

bool RccModel::oscReady(Osc o) const { return reg(CR) & (1u << kRdyBit[o]); }

// Cancels the oscillator's pending event before scheduling another, so after quick toggling only
// the last request counts. The ready flag keeps its old value until the event fires.
void RccModel::oscReadyLater(Osc o, bool on) {
    board_.clock().cancel(oscEvent_[o]);
    oscEvent_[o] = kNoEvent;
    Time delay = ns(100);
    if (on) {
        switch (o) {
        case kHse: delay = us(500); break; // crystal start-up
        case kPll1: case kPll2: case kPll3: delay = us(50); break; // lock time
        case kHsi48: delay = us(6); break;
        default: delay = us(2); break;
        }
        // The PLLs come last in Osc, so this test selects them and o - kPll1 is the PLL index.
        // DIVM fields are 8 bits apart: bits 4 to 9 for PLL1, 12 to 17 for PLL2.
        if (o >= kPll1) {
            const uint32_t src = reg(PLLCKSELR) & 3;
            const int pll = o - kPll1;
            const uint32_t divm = (reg(PLLCKSELR) >> (4 + 8 * pll)) & 0x3F;
            if (src == 3 || divm == 0) return; // no reference: never locks
        }
        if (o == kHse && board_.config().hseHz <= 0) return; // no crystal: never starts
    }
    oscEvent_[o] = board_.clock().after(delay, [this, o, on] {
        oscEvent_[o] = kNoEvent;
        if (on && o >= kPll1) {
            // Checked at the end of the lock time because the source may have stopped meanwhile;
            // pllSource() is 0 unless the source's own ready flag is set.
            if (pllSource() <= 0) return; // no reference clock: no lock
            // Out of its input or VCO range a PLL does not lock either.
            const int pll = o - kPll1;
            const uint32_t cfg = reg(PLLCFGR) >> (4 * pll); // FRACEN, VCOSEL, RGE
            if (!board_.electrical().pllMayLock(pll + 1, pllInput(pll), pllVco(pll), (cfg >> 2) & 3, (cfg >> 1) & 1))
                return;
        }
        if (on) reg(CR) |= 1u << kRdyBit[o];
        else reg(CR) &= ~(1u << kRdyBit[o]);
        // A switch requested in CFGR before its source was ready is retried here, as the flag
        // appears.
        trySwitch();
        changed();
    });
}

bool RccModel::sourceReady(uint32_t sw) const {
    switch (sw) {
    case 0: return oscReady(kHsi);
    case 1: return oscReady(kCsi);
    case 2: return oscReady(kHse);
    case 3: return oscReady(kPll1);
    default: return false;
    }
}

// SW is the requested source and SWS the one in use. This can be called whenever either side may
// have changed: it does nothing if they agree, the source is not ready or a switch is already
// under way.
void RccModel::trySwitch() {
    const uint32_t sw = reg(CFGR) & 7, sws = (reg(CFGR) >> 3) & 7;
    if (sw == sws || !sourceReady(sw)) return;
    if (switchEvent_ != kNoEvent) return;
    switchEvent_ = board_.clock().after(ns(50), [this] {
        switchEvent_ = kNoEvent;
        // SW is read again because it may have been rewritten during the 50 ns, which is why a
        // pending event need not be rescheduled. If the source has been lost, SWS stays as it was.
        const uint32_t sw = reg(CFGR) & 7;
        if (!sourceReady(sw)) return;
        reg(CFGR) = (reg(CFGR) & ~(7u << 3)) | (sw << 3);
        changed();
    });
}

void RccModel::writeCr(uint32_t value) {
    constexpr uint32_t kWritable = 0x150D129Bu; // on bits, HSIKERON, HSIDIV, CSIKERON, HSEBYP, HSECSSON
    constexpr uint32_t kReady = 0x2A022104u;    // ready flags, set by the hardware only
    const uint32_t old = reg(CR);
    const uint32_t sws = (reg(CFGR) >> 3) & 7;
    uint32_t v = value & kWritable;
    if (old & (1u << 16)) v = (v & ~(1u << 18)) | (old & (1u << 18)); // HSEBYP only changes with HSE off
    // An oscillator that clocks the system (directly or through PLL1) cannot be switched off.
    if (sws == 0) v |= 1u << 0;
    if (sws == 1) v |= 1u << 7;
    if (sws == 2) v |= 1u << 16;
    if (sws == 3) {
        // PLL1 and the oscillator feeding it are both held on: with source 2, writing 0 to CR
        // still leaves bits 24 and 16 set.
        v |= 1u << 24;
        const uint32_t src = reg(PLLCKSELR) & 3;
        v |= src == 0 ? 1u : src == 1 ? 1u << 7 : src == 2 ? 1u << 16 : 0;
    }
    if (old & (1u << 19)) v |= 1u << 19; // clock security stays on until reset
    // The ready flags are carried over from the old value, because a change of an on bit reaches
    // them only through the timed event.
    reg(CR) = v | (old & kReady) | (1u << 14) | (1u << 15);
    for (int o = 0; o < kOscCount; ++o) {
        // Comparing with v, after the forced bits, makes a refused switch-off count as no change,
        // so no event is scheduled.
        const bool was = old & (1u << kOnBit[o]), now = v & (1u << kOnBit[o]);
        if (was != now) oscReadyLater(Osc(o), now);
    }
    // HSIDIV takes effect at once with no ready event to announce it, so it is announced here.
    if ((old ^ v) & (3u << 3)) changed(); // HSIDIV
}

uint32_t RccModel::read(uint32_t offset) {
    if (offset >= C1_RSR && offset <= C1_APB4ENR) offset -= 0x60; // the core-1 aliases
    // The const reference selects the const reg(). The other overload clears the cached clock
    // frequencies on each call, which a register read has no need to do.
    const RccModel& self = *this;
    if (offset == CR) {
        uint32_t v = self.reg(CR);
        // HSIDIVF: the divider has taken the last HSIDIV value.
        return v | (1u << 5);
    }
    return self.reg(offset);
}

void RccModel::write(uint32_t offset, uint32_t value) {
    if (offset >= C1_RSR && offset <= C1_APB4ENR) offset -= 0x60;
    auto pllOn = [&](int pll) { return reg(CR) & (1u << kOnBit[kPll1 + pll]); };
    auto refused = [&](const char* what) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "RCC %s written while its PLL runs: ignored", what);
        board_.diagnose(buf);
    };
    switch (offset) {
    case CR: writeCr(value); return;
    case CFGR:
        // SWS is kept from the register because trySwitch() alone moves it: after writing SW = 3
        // while on HSI, SWS still reads 0 until the switch completes.
        reg(CFGR) = (value & ~(7u << 3)) | (reg(CFGR) & (7u << 3));
        trySwitch();
        changed();
        return;
    case PLLCKSELR:
        if (pllOn(0) || pllOn(1) || pllOn(2)) {
            // The source is shared; each DIVM field only while its own PLL is off.
            uint32_t v = reg(PLLCKSELR);
            if ((value & 3) != (v & 3)) refused("PLL source");
            for (int p = 0; p < 3; ++p) {
                const uint32_t m = 0x3Fu << (4 + 8 * p);
                if (!pllOn(p)) v = (v & ~m) | (value & m);
                else if ((value ^ v) & m) refused("DIVM");
            }
            reg(PLLCKSELR) = v;
        } else {
            reg(PLLCKSELR) = value & 0x03F3F3F3u;
        }
        changed();
        return;
    case PLLCFGR: {
        uint32_t v = reg(PLLCFGR);
        for (int p = 0; p < 3; ++p) {
            const uint32_t cfg = 0xFu << (4 * p);                // FRACEN, VCOSEL, RGE
            const uint32_t outs = 7u << (16 + 3 * p);            // DIVxEN
            const uint32_t m = cfg | outs;
            if (!pllOn(p)) v = (v & ~m) | (value & m);
            else {
                v = (v & ~(1u << (4 * p))) | (value & (1u << (4 * p))); // FRACEN may change
                // v already holds the accepted bits, so any difference left is a refused change to
                // VCOSEL, RGE or DIVxEN.
                if ((value ^ v) & m & ~(1u << (4 * p))) refused("PLLCFGR");
            }
        }
        reg(PLLCFGR) = v;
        changed();
        return;
    }
    case PLL1DIVR: case PLL2DIVR: case PLL3DIVR: {
        // DIVR and FRACR registers alternate, so the dividers are 8 bytes apart: offset 0x38 gives
        // (0x38 - 0x30) / 8 = 1, which is PLL2.
        const int p = int((offset - PLL1DIVR) / 8);
        if (pllOn(p)) {
            if (value != reg(offset)) refused("PLLxDIVR");
            return;
        }
        reg(offset) = value & 0x7F7FFFFFu;
        changed();
        return;
    }
    case PLL1FRACR: case PLL2FRACR: case PLL3FRACR:
        reg(offset) = value & 0xFFF8u;
        changed();
        return;
    case CICR:
        reg(CIFR) &= ~value;
        return;
    case CIFR: case RSR:
        if (offset == RSR && (value & (1u << 16))) reg(RSR) = 0; // RMVF
        return;
    default:
        if (offset < 0x400) reg(offset) = value;
        changed();
        return;
    }
}

double RccModel::pllSource() const {
    switch (reg(PLLCKSELR) & 3) {
    // HSIDIV is an exponent: 2 gives 64 MHz / 4 = 16 MHz. A source that is not ready counts as 0
    // Hz, and pllInput() and pllVco() pass that zero on.
    case 0: return oscReady(kHsi) ? kHsiHz / double(1u << ((reg(CR) >> 3) & 3)) : 0;
    case 1: return oscReady(kCsi) ? kCsiHz : 0;
    case 2: return oscReady(kHse) ? board_.config().hseHz : 0;
    default: return 0;
    }
}

double RccModel::pllInput(int pll) const {
    const uint32_t divm = (reg(PLLCKSELR) >> (4 + 8 * pll)) & 0x3F;
    return divm == 0 ? 0 : pllSource() / divm;
}

RccModel::PllState RccModel::pll(int pll) const {
    const uint32_t cfg = reg(PLLCFGR) >> (4 * pll); // FRACEN, VCOSEL, RGE
    return {pllInput(pll), pllVco(pll), (cfg >> 2) & 3, (cfg >> 1) & 1, oscReady(Osc(kPll1 + pll))};
}

double RccModel::pllVco(int pll) const {
    const uint32_t divr = reg(PLL1DIVR + 8 * uint32_t(pll));
    const double n = double((divr & 0x1FF) + 1);
    double frac = 0;
    // The 13-bit fraction adds to N in steps of 1/8192: a field of 4096 with N = 129 multiplies
    // the reference by 129.5.
    if (reg(PLLCFGR) & (1u << (4 * pll))) frac = double((reg(PLL1FRACR + 8 * uint32_t(pll)) >> 3) & 0x1FFF) / 8192.0;
    return pllInput(pll) * (n + frac);
}

double RccModel::pllOut(int pll, int output) const {
    if (!oscReady(Osc(kPll1 + pll))) return 0;
    // The enable bits come in threes per PLL: output Q of PLL2 tests bit 16 + 3 + 1 = 20.
    if (!(reg(PLLCFGR) & (1u << (16 + 3 * pll + output)))) return 0;
    const double vco = pllVco(pll);
    if (vco <= 0) return 0;
    const uint32_t divr = reg(PLL1DIVR + 8 * uint32_t(pll));
    const uint32_t shifts[] = {9, 16, 24};
    const double div = double(((divr >> shifts[output]) & 0x7F) + 1);
    return vco / div;
}

double RccModel::sysclk() const {
    // This follows SWS, not SW, so a request alone does not alter the system clock.
    switch ((reg(CFGR) >> 3) & 7) {
    case 0: return kHsiHz / double(1u << ((reg(CR) >> 3) & 3));
    case 1: return kCsiHz;
    case 2: return board_.config().hseHz;
    case 3: return pllOut(0, 0);
    default: return 0;
    }
}

double RccModel::hz(ClockId id) const {
    const uint32_t bit = 1u << unsigned(id);
    // A clock is computed on first request and then served from hz_ until a non-const reg() call
    // clears hzKnown_. computeHz() may call back into hz() for an oscillator clock, which sets
    // that clock's own bit.
    if (!(hzKnown_ & bit)) {
        hz_[size_t(id)] = computeHz(id);
        hzKnown_ |= bit;
    }
    return hz_[size_t(id)];
}

double RccModel::computeHz(ClockId id) const {
    const double cpu = sysclk() / ahbDiv((reg(D1CFGR) >> 8) & 0xF);
    const double hclk = cpu / ahbDiv(reg(D1CFGR) & 0xF);
    const uint32_t ppre1 = (reg(D2CFGR) >> 4) & 7, ppre2 = (reg(D2CFGR) >> 8) & 7;
    const bool timpre = reg(CFGR) & (1u << 15);
    // Timers can run faster than their APB bus. With APB at hclk / 4, TIMPRE clear gives hclk / 2
    // and TIMPRE set gives hclk; at hclk / 8 with TIMPRE set the result is hclk / 2.
    auto timer = [&](uint32_t ppre) {
        const double apb = hclk / apbDiv(ppre);
        if (!timpre) return ppre < 4 ? apb : apb * 2;
        return ppre < 5 ? hclk : apb * 4;
    };
    switch (id) {
    case ClockId::Hsi: return oscReady(kHsi) ? kHsiHz / double(1u << ((reg(CR) >> 3) & 3)) : 0;
    case ClockId::Csi: return oscReady(kCsi) ? kCsiHz : 0;
    case ClockId::Hse: return oscReady(kHse) ? board_.config().hseHz : 0;
    case ClockId::Hsi48: return oscReady(kHsi48) ? kHsi48Hz : 0;
    case ClockId::Pll1P: return pllOut(0, 0);
    case ClockId::Pll1Q: return pllOut(0, 1);
    case ClockId::Pll1R: return pllOut(0, 2);
    case ClockId::Pll2P: return pllOut(1, 0);
    case ClockId::Pll2Q: return pllOut(1, 1);
    case ClockId::Pll2R: return pllOut(1, 2);
    case ClockId::Pll3P: return pllOut(2, 0);
    case ClockId::Pll3Q: return pllOut(2, 1);
    case ClockId::Pll3R: return pllOut(2, 2);
    case ClockId::Sysclk: return sysclk();
    case ClockId::Cpu: return cpu;
    case ClockId::Hclk: return hclk;
    case ClockId::Apb1: return hclk / apbDiv(ppre1);
    case ClockId::Apb2: return hclk / apbDiv(ppre2);
    case ClockId::Apb3: return hclk / apbDiv((reg(D1CFGR) >> 4) & 7);
    case ClockId::Apb4: return hclk / apbDiv((reg(D3CFGR) >> 4) & 7);
    case ClockId::TimApb1: return timer(ppre1);
    case ClockId::TimApb2: return timer(ppre2);
    case ClockId::LtdcPixel: return pllOut(2, 2);
    case ClockId::FmcKernel:
        switch (reg(D1CCIPR) & 3) {
        case 0: return hclk;
        case 1: return pllOut(0, 1);
        case 2: return pllOut(1, 2);
        default: { // per_ck
            const uint32_t ck = (reg(D1CCIPR) >> 28) & 3;
            return ck == 0 ? hz(ClockId::Hsi) : ck == 1 ? hz(ClockId::Csi) : ck == 2 ? hz(ClockId::Hse) : 0;
        }
        }
    case ClockId::Usart16Kernel:
        switch ((reg(D2CCIP2R) >> 3) & 7) {
        case 0: return hclk / apbDiv(ppre2);
        case 1: return pllOut(1, 1);
        case 2: return pllOut(2, 1);
        case 3: return hz(ClockId::Hsi);
        case 4: return hz(ClockId::Csi);
        case 5: return kLseHz;
        default: return 0;
        }
    }
    return 0;
}

bool RccModel::enabled(PeriphClock p) const {
    switch (p) {
    case PeriphClock::Dma2d: return reg(AHB3ENR) & (1u << 4);
    case PeriphClock::Fmc: return reg(AHB3ENR) & (1u << 12);
    case PeriphClock::Ltdc: return reg(APB3ENR) & (1u << 3);
    case PeriphClock::Tim2: return reg(APB1LENR) & (1u << 0);
    case PeriphClock::Usart1: return reg(APB2ENR) & (1u << 4);
    case PeriphClock::Syscfg: return reg(APB4ENR) & (1u << 1);
    // Anything not named above must be a GPIO port. Its distance from GpioA is the bit number, so
    // the enumerators must follow the order of the enable bits; a value before GpioA would make
    // the shift negative.
    default: return reg(AHB4ENR) & (1u << (int(p) - int(PeriphClock::GpioA)));
    }
}

void RccModel::changed() {
    // Callers store their registers first, so whoever reacts here sees the new clocks.
    notify();
    board_.electrical().check();
}

} // namespace twin
