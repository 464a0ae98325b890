// Flexible memory controller, SDRAM side, and the SDRAM device on bank 2: the command sequence the
// device needs before it keeps data, the refresh timer, and the memory's power-on contents.
#include <cstdio>
#include <cstring>

#include "fmc.hpp"

namespace twin {
namespace {
enum : uint32_t { BCR1 = 0x000, SDCR1 = 0x140, SDCR2 = 0x144, SDTR1 = 0x148, SDTR2 = 0x14C, SDCMR = 0x150,
                  SDRTR = 0x154, SDSR = 0x158 };
constexpr uint32_t kFmcEn = 1u << 31;
constexpr uint32_t kCtb2 = 1u << 3;
} // namespace

const char* toString(SdramCommand::Kind kind) {
    switch (kind) {
    case SdramCommand::Normal: return "normal";
    case SdramCommand::ClockEnable: return "clock enable";
    case SdramCommand::PrechargeAll: return "precharge all";
    case SdramCommand::AutoRefresh: return "auto-refresh";
    case SdramCommand::LoadMode: return "load mode register";
    case SdramCommand::SelfRefresh: return "self-refresh";
    case SdramCommand::PowerDown: return "power-down";
    case SdramCommand::RefreshRate: return "refresh rate";
    }
    return "?";
}

FmcModel::FmcModel(Board& board) : Device("fmc", 0x52004000, 0x400), board_(board) {
    regs_[BCR1 / 4] = 0x000030DB;
    // Offsets 0x08, 0x10 and 0x18: the first bank's register has its own start value above.
    for (uint32_t i = 1; i < 4; ++i) regs_[(BCR1 + 8 * i) / 4] = 0x000030D2;
    for (uint32_t i = 0; i < 8; ++i) regs_[(0x04 + 8 * i) / 4] = 0x0FFFFFFF;
    // Bits 11:10 of this start value are zero, so sdramClockHz gives 0 until SDCR1 is written with
    // a divider of 2 or 3.
    regs_[SDCR1 / 4] = regs_[SDCR2 / 4] = 0x000002D0;
    regs_[SDTR1 / 4] = regs_[SDTR2 / 4] = 0x0FFFFFFF;
}

bool FmcModel::clocked() const { return board_.rcc().enabled(PeriphClock::Fmc); }

// Fills the whole memory with an xorshift sequence, one 64-bit word per step. Zero would stay zero
// under the shifts and XORs, so seed 0 is replaced by 1 and gives the same contents as seed 1.
void FmcModel::fillPowerOnPattern(uint64_t seed) {
    // What dynamic memory holds at power-on: no zeros, a pattern. Deterministic for reproducible runs.
    uint64_t x = seed ? seed : 1;
    auto* words = reinterpret_cast<uint64_t*>(Sdram::memory());
    for (size_t i = 0; i < kSize / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        words[i] = x;
    }
    Sdram::wrote(Sdram::kBase, kSize);
}

double FmcModel::sdramClockHz() const {
    const uint32_t sdclk = (regs_[SDCR1 / 4] >> 10) & 3; // bank 1's register holds it for both banks
    // The field is the divider itself: 2 with a 200 MHz kernel clock gives 100 MHz. Values 0 and
    // 1, or a disabled controller, mean no clock, and callers must test for that 0 before dividing
    // by it.
    if (sdclk < 2 || !(regs_[BCR1 / 4] & kFmcEn)) return 0;
    return board_.rcc().hz(ClockId::FmcKernel) / sdclk;
}

sdram::Timing FmcModel::timing() const {
    return sdram::Timing::decode(regs_[SDCR1 / 4], regs_[SDCR2 / 4], regs_[SDTR1 / 4], regs_[SDTR2 / 4], sdrtr_,
                                 board_.rcc().hz(ClockId::FmcKernel), (regs_[BCR1 / 4] & kFmcEn) != 0);
}

// Each problem goes to the board, but problem_ keeps the first one, so sequenceProblem names where
// the sequence first went wrong.
void FmcModel::problem(std::string text) {
    board_.diagnose("SDRAM: " + text);
    if (problem_.empty()) problem_ = std::move(text);
}

std::string FmcModel::sequenceProblem() const { return problem_; }

// Needs an accepted load mode and a nonzero refresh count. A later clock enable or precharge all
// moves stage_ back, which makes this false again.
bool FmcModel::ready() const { return stage_ == Stage::ModeLoaded && refreshCount() != 0 && (regs_[BCR1 / 4] & kFmcEn); }

void FmcModel::command(uint32_t value) {
    const uint32_t mode = value & 7;
    // The field holds the number of refreshes minus one: 7 asks for 8.
    const uint32_t nrfs = ((value >> 5) & 0xF) + 1;
    const uint32_t mrd = (value >> 9) & 0x3FFF;
    if (!(value & kCtb2)) return; // nothing on bank 1
    if (!(regs_[BCR1 / 4] & kFmcEn)) {
        problem("command sent while the controller is disabled");
        return;
    }
    SdramCommand c{SdramCommand::Kind(mode), 0, board_.now()};
    const double sdclk = sdramClockHz();
    uint64_t cycles = 2;
    switch (mode) {
    case 1: // clock configuration enable
        // Clock enable restarts the sequence from whatever stage it was in, and the 100 us wait
        // counts from this moment.
        stage_ = Stage::ClockOn;
        clockOnAt_ = board_.now();
        break;
    case 2: // precharge all
        if (stage_ == Stage::PowerUp) problem("precharge all before clock enable");
        else if (board_.now() - clockOnAt_ < us(100) && stage_ == Stage::ClockOn)
            problem("precharge all less than 100 us after clock enable");
        // Without a clock enable the stage stays PowerUp, so the later steps are reported too. The
        // refresh count restarts because load mode needs two refreshes after the latest precharge.
        if (stage_ != Stage::PowerUp) stage_ = Stage::Precharged;
        refreshes_ = 0;
        break;
    case 3: // auto-refresh
        c.value = nrfs;
        if (stage_ == Stage::PowerUp || stage_ == Stage::ClockOn) problem("auto-refresh before precharge all");
        refreshes_ += nrfs;
        // With a TRC field of 6 and 8 refreshes this is 8 * 7 = 56 cycles.
        cycles = uint64_t(nrfs) * ((((regs_[SDTR1 / 4] >> 12) & 0xF) + 1)); // TRC each
        break;
    case 4: // load mode register
        c.value = mrd;
        if (stage_ != Stage::Precharged) problem("load mode register before precharge all");
        else if (refreshes_ < 2) problem("load mode register after fewer than two auto-refreshes");
        else stage_ = Stage::ModeLoaded;
        // The value is kept even when the order was wrong; stage_ tells whether it was accepted.
        mode_ = mrd;
        break;
    default: break;
    }
    log_.push_back(c);
    // With no SDRAM clock the duration is 0, so the command does not hold SDSR busy.
    busyUntil_ = later(board_.now(), sdclk > 0 ? cyclesToTime(cycles, sdclk) : 0);
}

Device::Change FmcModel::change(uint32_t offset) const { return offset == SDSR ? Change::WithTime : Change::Fixed; }

uint32_t FmcModel::read(uint32_t offset) {
    switch (offset) {
    case SDRTR: return sdrtr_;
    case SDSR: return board_.now() < busyUntil_ ? (1u << 5) : 0; // BUSY while a command runs
    default: return regs_[offset / 4];
    }
}

void FmcModel::write(uint32_t offset, uint32_t value) {
    switch (offset) {
    case SDCMR:
        regs_[offset / 4] = value;
        command(value);
        return;
    case SDRTR: {
        const uint32_t old = (sdrtr_ >> 1) & 0x1FFF;
        sdrtr_ = value & 0x7FFE;
        const uint32_t count = (sdrtr_ >> 1) & 0x1FFF;
        // Writing the same count again right after a refresh-rate entry adds nothing to the log;
        // the same count after another command does.
        if (count != old || log_.empty() || log_.back().kind != SdramCommand::RefreshRate)
            log_.push_back({SdramCommand::RefreshRate, count, board_.now()});
        if (count != 0 && count < 41) problem("refresh count below 41");
        return;
    }
    case SDCR2: {
        regs_[offset / 4] = value;
        // The device: 8 column bits, 12 row bits, 16-bit bus, 4 internal banks, CAS latency 2 or 3.
        char buf[120];
        // 0x154 passes with CAS 2 and 0x1D4 with CAS 3. A mismatch is reported, but the value is
        // stored all the same.
        const uint32_t nc = value & 3, nr = (value >> 2) & 3, mwid = (value >> 4) & 3, nb = (value >> 6) & 1,
                       cas = (value >> 7) & 3;
        if (nc != 0 || nr != 1 || mwid != 1 || nb != 1 || cas < 2) {
            std::snprintf(buf, sizeof buf, "bank 2 geometry does not match the device (NC %u NR %u MWID %u NB %u CAS %u)",
                          nc, nr, mwid, nb, cas);
            problem(buf);
        }
        return;
    }
    default:
        regs_[offset / 4] = value;
        return;
    }
}

} // namespace twin
