// TIM2 as an up-counting PWM timer: prescaler and auto-reload with their preload (shadow) registers,
// update events, capture/compare channels in PWM modes. The counter is computed from virtual time; an
// event per period carries out the update (preloaded values become active).
#include <algorithm>

#include "tim.hpp"

namespace twin {
namespace {
enum : uint32_t { CR1 = 0x00, CR2 = 0x04, SMCR = 0x08, DIER = 0x0C, SR = 0x10, EGR = 0x14, CCMR1 = 0x18,
                  CCMR2 = 0x1C, CCER = 0x20, CNT = 0x24, PSC = 0x28, ARR = 0x2C, CCR1 = 0x34 };
constexpr uint32_t CEN = 1u << 0, ARPE = 1u << 7;
} // namespace

TimModel::TimModel(Board& board) : Device("tim2", Pwm::kTim2Base, 0x400), board_(board) {
    reg(ARR) = 0xFFFFFFFF;
}

bool TimModel::clocked() const { return board_.rcc().enabled(PeriphClock::Tim2); }

double TimModel::tickHz() const { return board_.rcc().hz(ClockId::TimApb1) / (double(psc_) + 1); }

uint32_t TimModel::counter() const {
    if (!running()) return anchorCount_;
    const uint64_t ticks = timeToCycles(board_.now() - anchor_, tickHz()) + anchorCount_;
    return uint32_t(ticks % (uint64_t(arr_) + 1));
}

void TimModel::schedule() {
    board_.clock().cancel(updateEvent_);
    updateEvent_ = kNoEvent;
    const double hz = tickHz();
    if (!running() || hz <= 0) return;
    const uint64_t left = uint64_t(arr_) + 1 - std::min<uint64_t>(anchorCount_, arr_);
    // A slow enough timer (a divided bus clock, prescaler and auto-reload at their maximum) updates
    // later than the twin's clock reaches: its update never comes.
    const Time due = later(anchor_, cyclesToTime(left, hz));
    if (due == kNever) {
        board_.diagnose("TIM2: the next update event lies beyond the end of the twin's clock: it never comes");
        return;
    }
    updateEvent_ = board_.clock().at(due, [this] {
        updateEvent_ = kNoEvent;
        update();
    }, "TIM2");
}

void TimModel::update() {
    psc_ = reg(PSC) & 0xFFFF;
    arr_ = reg(ARR);
    for (int ch = 0; ch < 4; ++ch) ccr_[size_t(ch)] = reg(CCR1 + 4 * uint32_t(ch));
    reg(SR) |= 1; // UIF
    anchor_ = board_.now();
    anchorCount_ = 0;
    schedule();
}

uint32_t TimModel::read(uint32_t offset) {
    if (offset == CNT) return counter();
    return reg(offset);
}

Device::Change TimModel::change(uint32_t offset) const { return offset == CNT ? Change::WithTime : Change::OnEvent; }

void TimModel::write(uint32_t offset, uint32_t value) {
    switch (offset) {
    case CR1: {
        const uint32_t now = counter();
        const bool was = running();
        reg(CR1) = value & 0x3FF;
        if (was != running()) {
            anchor_ = board_.now();
            anchorCount_ = now;
            schedule();
        }
        return;
    }
    case SR: reg(SR) &= value; return; // write 0 to clear
    case EGR:
        if (value & 1) update(); // UG
        reg(SR) |= (value & 0x1E); // CCxG set their flags
        return;
    case CNT:
        anchor_ = board_.now();
        anchorCount_ = value;
        schedule();
        return;
    case ARR:
        reg(ARR) = value;
        if (!(reg(CR1) & ARPE)) {
            anchorCount_ = counter();
            anchor_ = board_.now();
            arr_ = value;
            schedule();
        }
        return;
    case PSC: reg(PSC) = value & 0xFFFF; return; // 16 bits on the chip
    default:
        reg(offset) = value;
        if (offset >= CCR1 && offset < CCR1 + 16) {
            const int ch = int((offset - CCR1) / 4);
            const uint32_t ccmr = reg(ch < 2 ? CCMR1 : CCMR2);
            const bool preload = ccmr & (1u << (3 + 8 * (ch & 1))); // OCxPE
            if (!preload) ccr_[size_t(ch)] = value;
        }
        return;
    }
}

double TimModel::frequencyHz() const {
    if (!running()) return 0;
    return tickHz() / (double(arr_) + 1);
}

bool TimModel::outputEnabled(int channel) const {
    if (channel < 1 || channel > 4) return false;
    return reg(CCER) & (1u << (4 * (channel - 1)));
}

double TimModel::duty(int channel) const {
    if (!outputEnabled(channel) || !running()) return 0;
    const int c = channel - 1;
    const uint32_t ccmr = reg(c < 2 ? CCMR1 : CCMR2);
    const int sh = 8 * (c & 1);
    const uint32_t mode = ((ccmr >> (4 + sh)) & 7) | (((ccmr >> (16 + sh)) & 1) << 3);
    const double period = double(arr_) + 1;
    const double high = std::min<double>(ccr_[size_t(c)], period) / period; // PWM mode 1, up-counting
    double d;
    switch (mode) {
    case 6: d = high; break;         // PWM 1: active while CNT < CCR
    case 7: d = 1.0 - high; break;   // PWM 2: inactive while CNT < CCR
    case 5: d = 1.0; break;          // forced active
    case 4: d = 0.0; break;          // forced inactive
    default: d = 0.0; break;         // frozen / match modes: not a PWM signal
    }
    if (reg(CCER) & (1u << (4 * c + 1))) d = 1.0 - d; // CCxP: active low
    return d;
}

double TimModel::backlight() const {
    const Pin& pin = const_cast<Board&>(board_).gpio().pin(Port::A, 3);
    if (pin.mode() == PinMode::Alternate && pin.alternate() == 1) return duty(4);
    return pin.level() ? 1.0 : 0.0;
}

} // namespace twin
