// Power controller (supply configuration, voltage scaling), flash interface (wait states) and SYSCFG
// (EXTI port selection, overdrive).
#include "flash.hpp"
#include "pwr.hpp"
#include "syscfg.hpp"

namespace twin {
namespace {
enum : uint32_t { CR1 = 0x00, CSR1 = 0x04, CR3 = 0x0C, CPUCR = 0x10, D3CR = 0x18 };
constexpr uint32_t kVosRdy = 1u << 13;
} // namespace

PwrModel::PwrModel(Board& board) : Device("pwr", 0x58024800, 0x400), board_(board) {}

int PwrModel::voltageScale() const {
    const uint32_t vos = (d3cr_ >> 14) & 3; // 1: scale 3, 2: scale 2, 3: scale 1
    const int scale = vos == 3 ? 1 : vos == 2 ? 2 : 3;
    auto* sys = static_cast<SyscfgModel*>(const_cast<Board&>(board_).findByName("syscfg"));
    return (scale == 1 && sys && sys->overdrive()) ? 0 : scale;
}

void PwrModel::settle() {
    board_.electrical().check(); // the limits follow the scale just selected
    // The regulator takes a little while to reach the new voltage; VOSRDY is low meanwhile.
    vosReady_ = false;
    board_.clock().cancel(vosEvent_);
    vosEvent_ = board_.clock().after(us(10), [this] {
        vosEvent_ = kNoEvent;
        vosReady_ = true;
    }, "PWR");
}

void PwrModel::overdriveChanged() { settle(); }

uint32_t PwrModel::read(uint32_t offset) {
    switch (offset) {
    case CR1: return cr1_;
    case CSR1: // ACTVOSRDY and the active VOS
        return (vosReady_ ? kVosRdy : 0) | (d3cr_ & (3u << 14));
    case CR3: return cr3_ | (1u << 26); // USB33RDY
    case CPUCR: return cpucr_;
    case D3CR: return (d3cr_ & ~kVosRdy) | (vosReady_ ? kVosRdy : 0);
    default: return other_[offset / 4];
    }
}

void PwrModel::write(uint32_t offset, uint32_t value) {
    switch (offset) {
    case CR1: cr1_ = value; return;
    case CR3:
        // The supply configuration can be written once after power-on; SCUEN then locks it.
        if (!(cr3_ & (1u << 2))) {
            if ((value ^ cr3_) & 0x3Fu) board_.diagnose("PWR supply configuration changed after it was locked: ignored");
            cr3_ = (cr3_ & 0x3Fu) | (value & ~0x3Fu);
            return;
        }
        cr3_ = value & ~(1u << 2);
        settle();
        return;
    case CPUCR: cpucr_ = value; return;
    case D3CR:
    {
        const bool scaleChanged = (value ^ d3cr_) & (3u << 14);
        d3cr_ = value & (3u << 14);
        if (scaleChanged) settle();
        return;
    }
    default: other_[offset / 4] = value; return;
    }
}

void FlashModel::write(uint32_t offset, uint32_t value) {
    if (offset == 0x00 || offset == 0x100) { // ACR and its bank-2 alias
        regs_[0] = regs_[0x100 / 4] = value & 0x3F;
        if (rules) rules->check();
        return;
    }
    StorageDevice::write(offset, value);
}

void SyscfgModel::write(uint32_t offset, uint32_t value) {
    const bool od = overdrive();
    if (offset == 0x2C) value &= 1;
    StorageDevice::write(offset, value);
    if (pwr && od != overdrive()) pwr->overdriveChanged();
}

} // namespace twin
