#include "dma2d.hpp"

#include "ltdc.hpp"
#include "twin/board.hpp"

namespace twin {

using namespace dma2d;

Dma2d::Dma2d(Board& board) : Device("DMA2D", kBase, kSize), board_(board) {}

void Dma2d::connect(Board& board) { ltdc_ = board.find<Ltdc>(); }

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
        regs_[ISR] &= ~(value & ISR_ALL);
        updateIrq();
        return;
    case CR: {
        if (busy_) {
            // While running only the abort, suspend and interrupt enables take effect.
            const uint32_t keep = CR_START | CR_MODE_MASK | CR_LOM;
            regs_[CR] = (regs_[CR] & keep) | (value & ~keep);
            if (value & CR_ABORT) {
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
    if (transfer_.prepare(regs_) != Transfer::Status::Ok) {
        ++configErrors_;
        regs_[CR] &= ~CR_START;
        regs_[ISR] |= ISR_CEIF;
        updateIrq();
        return;
    }
    busy_ = true;
    startedAt_ = board_.now();
    next_ = board_.clock().after(ns(Transfer::setupNs + transfer_.lineDurationNs()), [this] { runLine(0); });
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
        next_ = board_.clock().after(ns(transfer_.lineDurationNs()), [this, line] { runLine(line + 1); });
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
    for (auto& fn : idleListeners_) {
        fn(board_.now());
    }
}

void Dma2d::updateIrq()
{
    const uint32_t cr = regs_[CR];
    const uint32_t isr = regs_[ISR];
    const bool level = ((isr & ISR_TEIF) && (cr & CR_TEIE)) || ((isr & ISR_TCIF) && (cr & CR_TCIE)) ||
                       ((isr & ISR_TWIF) && (cr & CR_TWIE)) || ((isr & ISR_CAEIF) && (cr & CR_CAEIE)) ||
                       ((isr & ISR_CTCIF) && (cr & CR_CTCIE)) || ((isr & ISR_CEIF) && (cr & CR_CEIE));
    board_.nvic().setLine(irq::kDma2d, level);
}

TWIN_REGISTER_DEVICE(dma2d, [](Board& b) -> std::unique_ptr<Device> { return std::make_unique<Dma2d>(b); });

} // namespace twin
