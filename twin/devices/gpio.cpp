// GPIO ports, pin level resolution with external agents, and the EXTI lines fed by pin edges.
#include "twin/gpio.hpp"

#include "exti.hpp"
#include "gpio_port.hpp"

namespace twin {
namespace {

enum : uint32_t { MODER = 0x00, OTYPER = 0x04, OSPEEDR = 0x08, PUPDR = 0x0C, IDR = 0x10, ODR = 0x14, BSRR = 0x18,
                  LCKR = 0x1C, AFRL = 0x20, AFRH = 0x24 };

// Reset configuration: most pins analog; the debug pins of ports A and B as the chip leaves reset.
uint32_t resetModer(int port) { return port == 0 ? 0xABFFFFFFu : port == 1 ? 0xFFFFFEBFu : 0xFFFFFFFFu; }
// Two bits per pin: 0x0C000000 puts 3 in bits 27:26, which is pin 13 of port A, and 0xC0 does so
// for pin 3 of port B.
uint32_t resetSpeed(int port) { return port == 0 ? 0x0C000000u : port == 1 ? 0x000000C0u : 0; }
uint32_t resetPull(int port) { return port == 0 ? 0x64000000u : port == 1 ? 0x00000100u : 0; }

} // namespace

// ---------------------------------------------------------------- Pin
std::string Pin::name() const { return std::string("P") + char('A' + int(port_)) + std::to_string(index_); }

// An open-drain pin drives only while its level is low; when high it lets go, and pulls or agents
// decide. Input and analog pins do not drive.
bool Pin::mcuDrives() const {
    if (mode_ == PinMode::Output) return !openDrain_ || !odr_;
    if (mode_ == PinMode::Alternate) return !openDrain_ || !afLevel_;
    return false;
}

bool Pin::mcuLevel() const { return mode_ == PinMode::Alternate ? afLevel_ : odr_; }

// The returned index is the handle for drive(). A new agent starts released, so attaching cannot
// change the level and needs no resolve.
int Pin::attach(std::string agentName) {
    agents_.push_back({std::move(agentName), Drive::Released});
    return int(agents_.size() - 1);
}

void Pin::drive(int agent, Drive d) {
    Agent& a = agents_.at(size_t(agent));
    if (a.drive == d) return;
    a.drive = d;
    resolve();
}

int Pin::listen(Listener fn) {
    listeners_.push_back(std::move(fn));
    return int(listeners_.size() - 1);
}

// The level is kept in other modes too, so it takes effect when the pin is switched to its
// alternate function.
void Pin::setPeripheralLevel(bool level) {
    if (afLevel_ == level) return;
    afLevel_ = level;
    resolve();
}

void Pin::stick(bool level) {
    // A value of 0 or 1 overrides the drivers in resolve(); -1 hands the pin back to them.
    stuck_ = level ? 1 : 0;
    resolve();
}

void Pin::unstick() {
    stuck_ = -1;
    resolve();
}

// Works out the level from the MCU, the agents and the pulls, then tells the EXTI side and the
// listeners if it changed. resolving_ is 0 when idle, 1 while a pass runs and 2 when a nested call
// asked for another, so reactions are handled by looping and not by recursion.
void Pin::resolve() {
    if (resolving_) { // a listener changed a drive: the outer loop resolves again
        resolving_ = 2;
        return;
    }
    do {
        // Set before the drives are read, so a request made during this pass is not lost.
        resolving_ = 1;
        bool anyStrong = false, strongHigh = false, strongLow = false, weakUp = false, weakDown = false;
        if (mcuDrives()) {
            anyStrong = true;
            (mcuLevel() ? strongHigh : strongLow) = true;
        }
        for (const Agent& a : agents_) {
            switch (a.drive) {
            case Drive::Low: anyStrong = strongLow = true; break;
            case Drive::High: anyStrong = strongHigh = true; break;
            case Drive::PullUp: weakUp = true; break;
            case Drive::PullDown: weakDown = true; break;
            case Drive::Released: break;
            }
        }
        if (pull_ == Pull::Up) weakUp = true;
        if (pull_ == Pull::Down) weakDown = true;
        // Starts from the old level: a pin with no driver, or with pulls both ways, keeps what it
        // had.
        bool level = level_;
        bool contention = strongHigh && strongLow;
        // Strong drivers beat pulls, and low wins a conflict: MCU high against an agent's low
        // gives low with contention set.
        if (anyStrong) level = strongHigh && !strongLow;
        else if (weakUp != weakDown) level = weakUp;
        if (stuck_ >= 0) {
            level = stuck_ != 0;
            contention = level ? strongLow : strongHigh;
        }
        // Counts the start of a conflict, not the further passes during it.
        if (contention && !contended_) ++contentions_;
        contended_ = contention;
        if (level != level_) {
            level_ = level;
            // level_ is already updated, so callbacks that read the pin see the new value; the
            // EXTI gets the edge before the listeners.
            if (owner_) owner_->levelChanged(*this);
            const Time t = owner_ ? owner_->now() : 0;
            for (auto& fn : listeners_) fn(level_, t);
        }
    } while (resolving_ == 2);
    resolving_ = 0;
}

// ---------------------------------------------------------------- Gpio
Gpio::Gpio(Board& board) : board_(board) {
    for (int p = 0; p < kPortCount; ++p) {
        const uint32_t moder = resetModer(p), speed = resetSpeed(p), pull = resetPull(p);
        for (int i = 0; i < 16; ++i) {
            Pin& pin = pins_[p][i];
            pin.port_ = Port(p);
            pin.index_ = i;
            pin.mode_ = PinMode((moder >> (2 * i)) & 3);
            pin.speed_ = uint8_t((speed >> (2 * i)) & 3);
            pin.pull_ = Pull((pull >> (2 * i)) & 3);
            // Set directly, without resolve(), so building the ports causes no edges.
            pin.level_ = pin.pull_ == Pull::Up;
            pin.owner_ = this;
        }
    }
}

Time Gpio::now() const { return board_.now(); }

void Gpio::levelChanged(Pin& pin) {
    // Looked up at the first level change, and again at later ones until the board has one.
    if (!exti_) exti_ = board_.find<ExtiModel>();
    if (exti_) exti_->pinEdge(int(pin.port()), pin.index(), pin.level());
}

// Values are put together from the pin fields at each read; LCKR alone has a stored word. Pin 5 in
// mode 1 adds 1 << 10 to MODER.
uint32_t Gpio::readReg(int port, uint32_t offset) {
    const Pin* row = pins_[port];
    uint32_t v = 0;
    switch (offset) {
    case MODER: for (int i = 0; i < 16; ++i) v |= uint32_t(row[i].mode_) << (2 * i); return v;
    case OTYPER: for (int i = 0; i < 16; ++i) v |= uint32_t(row[i].openDrain_) << i; return v;
    case OSPEEDR: for (int i = 0; i < 16; ++i) v |= uint32_t(row[i].speed_) << (2 * i); return v;
    case PUPDR: for (int i = 0; i < 16; ++i) v |= uint32_t(row[i].pull_) << (2 * i); return v;
    case IDR:
        for (int i = 0; i < 16; ++i)
            if (row[i].mode_ != PinMode::Analog && row[i].level_) v |= 1u << i;
        return v;
    case ODR: for (int i = 0; i < 16; ++i) v |= uint32_t(row[i].odr_) << i; return v;
    case LCKR: return lckr_[port];
    case AFRL: for (int i = 0; i < 8; ++i) v |= uint32_t(row[i].af_) << (4 * i); return v;
    case AFRH: for (int i = 0; i < 8; ++i) v |= uint32_t(row[8 + i].af_) << (4 * i); return v;
    default: return 0; // BSRR reads as zero
    }
}

void Gpio::writeReg(int port, uint32_t offset, uint32_t value) {
    Pin* row = pins_[port];
    const bool locked = lckr_[port] & (1u << 16);
    auto lockedPin = [&](int i) { return locked && (lckr_[port] & (1u << i)); };
    // Apply every field first, then resolve the changed pins in index order.
    bool touched[16] = {};
    // Skips locked pins and equal values, so touched marks real changes and a rewrite of the same
    // value resolves nothing.
    auto set = [&](int i, auto& field, auto v) {
        if (lockedPin(i) || field == v) return;
        field = v;
        touched[i] = true;
    };
    switch (offset) {
    case MODER: for (int i = 0; i < 16; ++i) set(i, row[i].mode_, PinMode((value >> (2 * i)) & 3)); break;
    case OTYPER: for (int i = 0; i < 16; ++i) set(i, row[i].openDrain_, bool(value >> i & 1)); break;
    case OSPEEDR: for (int i = 0; i < 16; ++i) set(i, row[i].speed_, uint8_t((value >> (2 * i)) & 3)); break;
    case PUPDR: for (int i = 0; i < 16; ++i) set(i, row[i].pull_, Pull((value >> (2 * i)) & 3)); break;
    // Output data does not go through set(): a lock freezes the configuration, not the level.
    case ODR: for (int i = 0; i < 16; ++i) if (row[i].odr_ != bool(value >> i & 1)) { row[i].odr_ = value >> i & 1; touched[i] = true; } break;
    case BSRR:
        for (int i = 0; i < 16; ++i) {
            // 0x00200000 clears pin 5; 0x00200020 asks for both and sets it.
            const bool setBit = value >> i & 1, resetBit = value >> (16 + i) & 1;
            const bool nv = setBit ? true : resetBit ? false : row[i].odr_; // set wins
            if (nv != row[i].odr_) { row[i].odr_ = nv; touched[i] = true; }
        }
        break;
    case LCKR:
        // The key sequence is not modelled in detail: writing LCKK with pin bits locks them.
        if (value & (1u << 16)) lckr_[port] = value & 0x1FFFF;
        break;
    case AFRL: for (int i = 0; i < 8; ++i) set(i, row[i].af_, uint8_t((value >> (4 * i)) & 0xF)); break;
    case AFRH: for (int i = 0; i < 8; ++i) set(8 + i, row[8 + i].af_, uint8_t((value >> (4 * i)) & 0xF)); break;
    default: break;
    }
    for (int i = 0; i < 16; ++i)
        if (touched[i]) row[i].resolve();
}

GpioPortDevice::GpioPortDevice(Board& board, int port)
    : Device(std::string("gpio") + char('a' + port), Gpio::kBase + Gpio::kStride * uint32_t(port), Gpio::kStride),
      board_(board), port_(port) {}

uint32_t GpioPortDevice::read(uint32_t offset) { return board_.gpio().readReg(port_, offset); }
void GpioPortDevice::write(uint32_t offset, uint32_t value) { board_.gpio().writeReg(port_, offset, value); }
// Relies on the GPIO clock enumerators following GpioA in port order.
bool GpioPortDevice::clocked() const { return board_.rcc().enabled(PeriphClock(int(PeriphClock::GpioA) + port_)); }

// ---------------------------------------------------------------- EXTI
namespace {
enum : uint32_t { RTSR1 = 0x00, FTSR1 = 0x04, SWIER1 = 0x08, C1IMR1 = 0x80, C1EMR1 = 0x84, C1PR1 = 0x88 };

int irqOfLine(int line) {
    if (line < 5) return irq::kExti0 + line;
    if (line < 10) return irq::kExti9_5;
    return irq::kExti15_10;
}
} // namespace

void ExtiModel::pinEdge(int port, int index, bool rising) {
    if (!syscfg || syscfg->extiPort(index) != port) return;
    const uint32_t bit = 1u << index;
    if (!((rising ? rtsr1_ : ftsr1_) & bit)) return;
    if (!(imr1_ & bit)) return; // a masked line does not latch a pending request
    pr1_ |= bit;
    updateLines();
}

// Derives the interrupt levels from the pending bits, so a shared interrupt stays raised until the
// last bit of its group is cleared or masked. It must run after each change of pr1_ or imr1_.
void ExtiModel::updateLines() {
    const uint32_t active = pr1_ & imr1_;
    Nvic& nvic = board_.nvic();
    for (int line = 0; line < 5; ++line) nvic.setLine(irqOfLine(line), active & (1u << line));
    nvic.setLine(irq::kExti9_5, active & 0x03E0u);
    nvic.setLine(irq::kExti15_10, active & 0xFC00u);
}

uint32_t ExtiModel::read(uint32_t offset) {
    switch (offset) {
    case RTSR1: return rtsr1_;
    case FTSR1: return ftsr1_;
    case SWIER1: return 0;
    case C1IMR1: return imr1_;
    case C1EMR1: return emr1_;
    case C1PR1: return pr1_;
    default: return other_[offset / 4];
    }
}

void ExtiModel::write(uint32_t offset, uint32_t value) {
    constexpr uint32_t kConfigurable = 0x003FFFFFu; // lines 0..21
    switch (offset) {
    case RTSR1: rtsr1_ = value & kConfigurable; return;
    case FTSR1: ftsr1_ = value & kConfigurable; return;
    case SWIER1: pr1_ |= value & imr1_ & kConfigurable; updateLines(); return;
    // Masking drops the interrupt but keeps the pending bit, so unmasking raises it again.
    case C1IMR1: imr1_ = value; updateLines(); return;
    case C1EMR1: emr1_ = value; return;
    case C1PR1: pr1_ &= ~value; updateLines(); return; // write 1 to clear
    default: other_[offset / 4] = value; return;
    }
}

} // namespace twin
