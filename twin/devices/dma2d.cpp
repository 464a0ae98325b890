/*
 * Models a 2D graphics DMA engine that moves pixels one line at a time in virtual time. Setting
 * the start bit validates the registers and schedules an event for the end of the first line; each
 * event then moves its line and schedules the next, until the last line or a bus error ends the
 * transfer. The time of a line comes from the memories its streams touch, with SDRAM shared with
 * the display controller. The busy_ flag limits what register writes may change, and the interrupt
 * line follows the status and enable bits.
 */
#include "dma2d.hpp"

#include <algorithm>

#include "flash.hpp"
#include "fmc.hpp"
#include "ltdc.hpp"
#include "twin/board.hpp"
#include "twin/sdram.hpp"

namespace twin {

using namespace dma2d;

Dma2d::Dma2d(Board& board) : Device("DMA2D", kBase, kSize), board_(board) {}

// Looks up the peers by type. Each result may be null: the timing code then falls back to default
// SDRAM timing, zero flash latency or no display traffic.
void Dma2d::connect(Board& board)
{
    ltdc_ = board.find<Ltdc>();
    fmc_ = board.find<FmcModel>();
    flash_ = board.find<FlashModel>();
}

namespace {
// The engine moves a line in bursts of this many pixels: each input's pixels read, then the output's
// written, so an in-place blend reads and writes within one open row.
constexpr uint32_t kBurstPixels = 16;
// The AXI bus: 64 bits per beat.
constexpr uint32_t kAxiBytes = 8;
// Flash reads whole 256-bit words.
constexpr uint32_t kFlashWordBytes = 32;
constexpr uint32_t kAxiSramBase = 0x24000000, kAxiSramSize = 512u << 10;

// Counts the aligned units that a byte range touches, not just its length divided by the unit.
// Four bytes at address 6 with 8-byte units cover bytes 6 to 9 and so cost 2. The 64-bit sum keeps
// a range near the top of the address space from wrapping.
uint64_t spanUnits(uint32_t address, uint32_t bytes, uint32_t unit)
{
    return bytes == 0 ? 0 : (uint64_t(address) + bytes - 1) / unit - address / unit + 1;
}
} // namespace

Time Dma2d::lineEnd(uint32_t line, Time start) const
{
    Transfer::Stream streams[3];
    const uint32_t n = transfer_.lineStreams(line, streams);
    const sdram::Timing t = fmc_ != nullptr ? fmc_->timing() : sdram::Timing{};
    sdram::Banks banks(t);
    uint64_t sdramCycles = 0, axiCycles = 0;
    const uint32_t pixels = transfer_.pixelsPerLine();
    for (uint32_t i = 0; i < n; ++i) {
        const Transfer::Stream& s = streams[i];
        if (Sdram::contains(s.address, s.bytes)) {
            // Charged in the burst loop below, where the order of accesses decides which rows are
            // open.
            continue;
        }
        if (s.address >= kAxiSramBase && s.address - kAxiSramBase < kAxiSramSize) {
            axiCycles += spanUnits(s.address, s.bytes, kAxiBytes); // SRAM: one beat per bus clock
        } else {
            // Flash (where the asset tables are on the chip; in the native twin they lie in host memory
            // elsewhere): each 256-bit word after the wait states, then its beats.
            const uint32_t latency = flash_ != nullptr ? flash_->latency() : 0;
            // With a latency of 2, an aligned 64-byte line costs 2 * 3 + 8 = 14 cycles.
            axiCycles += spanUnits(s.address, s.bytes, kFlashWordBytes) * (latency + 1) +
                         spanUnits(s.address, s.bytes, kAxiBytes);
        }
    }
    for (uint32_t p0 = 0; p0 < pixels; p0 += kBurstPixels) {
        const uint32_t p1 = std::min(pixels, p0 + kBurstPixels);
        for (uint32_t i = 0; i < n; ++i) {
            const Transfer::Stream& s = streams[i];
            if (!Sdram::contains(s.address, s.bytes)) {
                continue;
            }
            // The start rounds down and the end rounds up to whole bytes, so pixels smaller than a
            // byte are covered: five 4-bit pixels span bytes 0 to 3, end excluded.
            const uint32_t from = uint32_t(uint64_t(p0) * s.bits / 8);
            const uint32_t to = std::min(s.bytes, uint32_t((uint64_t(p1) * s.bits + 7) / 8));
            if (to > from) {
                sdramCycles += banks.access(s.address + from - uint32_t(Sdram::kBase), to - from, s.write);
            }
        }
    }
    const Time memory = t.withRefresh(t.cycles(sdramCycles));
    const Time end = ltdc_ != nullptr ? ltdc_->sdramFinish(start, memory) : later(start, memory);
    // Bus cycles are added after the SDRAM has finished; the two are not overlapped.
    return axiCycles == 0 ? end : later(end, cyclesToTime(axiCycles, board_.rcc().hz(ClockId::Hclk)));
}

bool Dma2d::clocked() const { return board_.rcc().enabled(PeriphClock::Dma2d); }

uint32_t Dma2d::read(uint32_t offset)
{
    if (offset >= 0x50) {
        return 0; // colour look-up tables are not modelled
    }
    if (offset == IFCR) {
        return 0;
    }
    return regs_.word[offset / 4];
}

void Dma2d::write(uint32_t offset, uint32_t value)
{
    if (offset >= 0x50) {
        return;
    }
    switch (offset) {
    case ISR:
        return; // read only
    case IFCR:
        // Writing 1 clears a flag, and bits outside ISR_ALL are ignored.
        regs_[ISR] &= ~(value & ISR_ALL);
        updateIrq();
        return;
    case CR: {
        if (busy_) {
            // While running only the abort, suspend and interrupt enables take effect.
            const uint32_t keep = CR_START | CR_MODE_MASK | CR_LOM;
            // The start bit is among those kept, so writing it as 0 does not stop a running
            // transfer.
            regs_[CR] = (regs_[CR] & keep) | (value & ~keep);
            if (value & CR_ABORT) {
                // The pending event has to go, or its line would still be moved after the abort.
                // Lines already moved stay in memory.
                board_.clock().cancel(next_);
                next_ = kNoEvent;
                busy_ = false;
                regs_[CR] &= ~(CR_START | CR_ABORT);
                for (auto& fn : idleListeners_) {
                    fn(board_.now());
                }
            }
            updateIrq();
            return;
        }
        regs_[CR] = value & ~CR_ABORT;
        updateIrq();
        if (value & CR_START) {
            start();
        }
        return;
    }
    case FGPFCCR:
    case BGPFCCR:
        // Bit 5 starts a CLUT load: the look-up tables are not modelled, so it completes at once.
        regs_.word[offset / 4] = value & ~(1u << 5);
        if (value & (1u << 5)) {
            regs_[ISR] |= ISR_CTCIF;
            updateIrq();
        }
        return;
    default:
        if (!busy_) {
            regs_.word[offset / 4] = value;
        }
        return;
    }
}

void Dma2d::start()
{
    ++started_;
    // A rejected set-up never becomes busy and schedules nothing; it still counts in started_.
    if (transfer_.prepare(regs_) != Transfer::Status::Ok) {
        ++configErrors_;
        regs_[CR] &= ~CR_START;
        regs_[ISR] |= ISR_CEIF;
        updateIrq();
        return;
    }
    busy_ = true;
    startedAt_ = board_.now();
    const Time first = board_.now() + ns(Transfer::setupNs);
    // The event is placed at the line's end, so its pixels change in memory only when the line
    // would be complete.
    next_ = board_.clock().at(lineEnd(0, first), [this] { runLine(0); }, "DMA2D");
}

void Dma2d::runLine(uint32_t line)
{
    next_ = kNoEvent;
    if (transfer_.runLine(memory_, line) != Transfer::Status::Ok) {
        ++busErrors_;
        finish(ISR_TEIF);
        return;
    }
    pixels_ += transfer_.pixelsPerLine();
    if (ltdc_ != nullptr) {
        ltdc_->noteWrite(transfer_.outputLineAddress(line), transfer_.outputLineBytes(), board_.now());
    }
    if (line + 1 < transfer_.lines()) {
        // The next line's time is measured from the end of this one, so delays add up over the
        // transfer.
        next_ = board_.clock().at(lineEnd(line + 1, board_.now()), [this, line] { runLine(line + 1); }, "DMA2D");
        return;
    }
    ++completed_;
    finish(ISR_TCIF);
}

void Dma2d::finish(uint32_t flag)
{
    busy_ = false;
    busyTime_ += board_.now() - startedAt_;
    regs_[CR] &= ~CR_START;
    regs_[ISR] |= flag;
    updateIrq();
    // Runs last, so a listener finds the engine idle with its flags up to date and may start
    // another transfer at once.
    for (auto& fn : idleListeners_) {
        fn(board_.now());
    }
}

void Dma2d::updateIrq()
{
    const uint32_t cr = regs_[CR];
    const uint32_t isr = regs_[ISR];
    // The level is recomputed from scratch, so this must be called after a change to either
    // register. Clearing a flag or its enable drops the line unless another enabled flag is still
    // set.
    const bool level = ((isr & ISR_TEIF) && (cr & CR_TEIE)) || ((isr & ISR_TCIF) && (cr & CR_TCIE)) ||
                       ((isr & ISR_TWIF) && (cr & CR_TWIE)) || ((isr & ISR_CAEIF) && (cr & CR_CAEIE)) ||
                       ((isr & ISR_CTCIF) && (cr & CR_CTCIE)) || ((isr & ISR_CEIF) && (cr & CR_CEIE));
    board_.nvic().setLine(irq::kDma2d, level);
}

TWIN_REGISTER_DEVICE(dma2d, [](Board& b) -> std::unique_ptr<Device> { return std::make_unique<Dma2d>(b); });

} // namespace twin
