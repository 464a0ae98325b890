// USART1 transmitter: bytes leave at the programmed baud rate, one frame after another, into the
// console. The receiver is idle (nothing is ever sent to the board).
#include "usart.hpp"

namespace twin {
namespace {
enum : uint32_t { CR1 = 0x00, CR2 = 0x04, CR3 = 0x08, BRR = 0x0C, GTPR = 0x10, RTOR = 0x14, RQR = 0x18, ISR = 0x1C,
                  ICR = 0x20, RDR = 0x24, TDR = 0x28, PRESC = 0x2C };
constexpr uint32_t UE = 1u << 0, RE = 1u << 2, TE = 1u << 3;
constexpr uint32_t ISR_TC = 1u << 6, ISR_TXE = 1u << 7, ISR_TEACK = 1u << 21, ISR_REACK = 1u << 22,
                   ISR_TXFE = 1u << 23;
// Indexed by the PRESC code; baud() limits codes 12 to 15 to the last entry, 256.
constexpr int kPrescale[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
} // namespace

UsartModel::UsartModel(Board& board) : Device("usart1", Usart::kUsart1Base, 0x400), board_(board) {}

bool UsartModel::clocked() const { return board_.rcc().enabled(PeriphClock::Usart1); }

double UsartModel::baud() const {
    // A result of 0 means no usable baud rate; startNext() and the CR1 write test for it before
    // dividing.
    if (!(cr1_ & UE) || brr_ < 16) return 0;
    const double ker = board_.rcc().hz(ClockId::Usart16Kernel) / kPrescale[std::min<uint32_t>(presc_ & 0xF, 11)];
    if (cr1_ & (1u << 15)) { // oversampling by 8
        // The low three BRR bits count double here and bit 3 is ignored: 0x0D3 gives 0xD0 + 6 =
        // 214, so a 100 MHz kernel clock yields 200 MHz / 214, about 934.6 kbaud.
        const uint32_t div = (brr_ & 0xFFF0u) | ((brr_ & 7u) << 1);
        return div ? 2.0 * ker / div : 0;
    }
    return ker / brr_;
}

double UsartModel::frameBits() const {
    // Bit 28 becomes the high bit and bit 12 the low one. With both clear and one stop bit, a
    // frame is 1 + 8 + 1 = 10 bits.
    const uint32_t m = ((cr1_ >> 28) & 1) << 1 | ((cr1_ >> 12) & 1);
    const double data = m == 1 ? 9 : m == 2 ? 7 : 8; // parity included
    static const double stop[] = {1, 0.5, 2, 1.5};
    return 1 + data + stop[(cr2_ >> 12) & 3];
}

uint32_t UsartModel::isr() const {
    uint32_t v = 0;
    if (queue_.size() < depth()) v |= ISR_TXE; // TXE, or TXFNF in FIFO mode
    if (queue_.empty()) v |= ISR_TXFE;
    if (tc_) v |= ISR_TC;
    if (teack_) v |= ISR_TEACK;
    if (reack_) v |= ISR_REACK;
    return v;
}

// Moves one byte from the queue to the shifter unless a frame is already going out. The frame time
// is in picoseconds, about 86.8 us for 10 bits at 115200 baud, and is fixed at the start, so a
// later clock change does not move its end.
void UsartModel::startNext() {
    if (shifting_ || queue_.empty() || !transmitterEnabled()) return;
    const double b = baud();
    if (b <= 0) return; // no clock: the frame never ends
    shifter_ = queue_.front();
    queue_.pop_front();
    shifting_ = true;
    tc_ = false;
    frameEvent_ = board_.clock().after(toTime(double(frameBits()) * 1e12 / b + 0.5), [this] { frameDone(); }, "USART1");
}

void UsartModel::frameDone() {
    frameEvent_ = kNoEvent;
    shifting_ = false;
    // The byte reaches the console only when its frame has ended. shifting_ must already be false,
    // or startNext() below would refuse the next byte.
    board_.console().put(char(shifter_), board_.now());
    ++sent_;
    if (queue_.empty()) tc_ = true;
    else startNext();
}

uint32_t UsartModel::read(uint32_t offset) {
    switch (offset) {
    case CR1: return cr1_;
    case CR2: return cr2_;
    case CR3: return cr3_;
    case BRR: return brr_;
    case GTPR: return gtpr_;
    case RTOR: return rtor_;
    case ISR: return isr();
    case RDR: return 0;
    case PRESC: return presc_;
    default: return 0;
    }
}

void UsartModel::write(uint32_t offset, uint32_t value) {
    const bool enabled = cr1_ & UE;
    switch (offset) {
    case CR1: {
        const uint32_t old = cr1_;
        if (enabled && (value & UE)) {
            // Frame format and FIFO mode only change while the USART is disabled.
            const uint32_t frozen = (1u << 28) | (1u << 12) | (1u << 15) | (1u << 10) | (1u << 9) | (1u << 29);
            if ((value ^ old) & frozen) board_.diagnose("USART1 frame format changed while enabled: ignored");
            // Only the frozen bits keep their old value; the rest of the write, such as TE and RE,
            // still takes effect.
            value = (value & ~frozen) | (old & frozen);
        }
        cr1_ = value;
        if (!(cr1_ & UE)) {
            // Disabling stops the transmitter at once and empties it.
            board_.clock().cancel(frameEvent_);
            // Both events have to go: a frame event left pending would still deliver its byte to
            // the console after the disable.
            board_.clock().cancel(ackEvent_);
            frameEvent_ = ackEvent_ = kNoEvent;
            shifting_ = false;
            queue_.clear();
            tc_ = true;
            teack_ = reack_ = false;
            return;
        }
        const bool te = (cr1_ & TE) != 0, re = (cr1_ & RE) != 0;
        // The comparison is with the acknowledge flags, not the old CR1. The event reads CR1 again
        // when it fires, so it reports the state at that moment even if TE or RE changed back
        // meanwhile.
        if (te != teack_ || re != reack_) {
            // The enable acknowledges follow after an idle frame's worth of time.
            board_.clock().cancel(ackEvent_);
            const double b = baud();
            const Time delay = b > 0 ? toTime(frameBits() * 1e12 / b) : us(1);
            ackEvent_ = board_.clock().after(delay, [this] {
                ackEvent_ = kNoEvent;
                teack_ = (cr1_ & UE) && (cr1_ & TE);
                reack_ = (cr1_ & UE) && (cr1_ & RE);
            }, "USART1");
        }
        startNext();
        return;
    }
    case CR2:
        if (enabled) board_.diagnose("USART1 CR2 written while enabled: ignored");
        else cr2_ = value;
        return;
    case CR3: cr3_ = value; return;
    case BRR:
        if (enabled) board_.diagnose("USART1 BRR written while enabled: ignored");
        else brr_ = value & 0xFFFF;
        return;
    case GTPR: gtpr_ = value; return;
    case RTOR: rtor_ = value; return;
    case PRESC:
        if (enabled) board_.diagnose("USART1 PRESC written while enabled: ignored");
        else presc_ = value & 0xF;
        return;
    case RQR:
        // A byte already in the shifter is not affected and still reaches the console.
        if (value & (1u << 4)) queue_.clear(); // TXFRQ flushes the transmit FIFO
        return;
    case ICR:
        if (value & (1u << 6)) tc_ = false; // TCCF
        return;
    case TDR:
        if (!transmitterEnabled()) {
            board_.diagnose("USART1 TDR written with the transmitter disabled: byte lost");
            return;
        }
        if (queue_.size() >= depth()) {
            board_.diagnose("USART1 TDR written while full: byte lost");
            return;
        }
        // The queue takes the low 8 bits. With the shifter idle and a usable baud rate,
        // startNext() removes the byte at once, so it takes no queue space while it is sent.
        queue_.push_back(uint8_t(value));
        tc_ = false;
        startNext();
        return;
    default: return;
    }
}

} // namespace twin
