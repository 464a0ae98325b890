/*
 * Pin, delay and tick calls from the driver end up on a simulated bench held by the current
 * FakeChip. Each pin call looks its port and mask up in one table, spends 50 ns of bench time,
 * logs itself if asked and then sets or reads the line; pins not in the table return at once and
 * cost nothing. A FakeChip must exist before the first call.
 */
#include "fake_chip.hpp"

#include <cstdio>

#include "touch/chip_api.hpp"

namespace touchtest {
namespace {
FakeChip* current = nullptr;
} // namespace

// The mask must match exactly: two pins combined in one call match no line and are ignored.
static bool lineOf(GPIO_TypeDef* port, uint32_t mask, Gt911::Line& line, const char*& name) {
    if (port == GPIOF && mask == GPIO_PIN_6) { line = Gt911::Line::Rst; name = "RST"; return true; }
    if (port == GPIOF && mask == GPIO_PIN_7) { line = Gt911::Line::Scl; name = "SCL"; return true; }
    if (port == GPIOF && mask == GPIO_PIN_8) { line = Gt911::Line::Sda; name = "SDA"; return true; }
    if (port == GPIOD && mask == GPIO_PIN_7) { line = Gt911::Line::Int; name = "INT"; return true; }
    return false;
}

static void tick(FakeChip& f) { f.bench.wait(50); }

static void op(FakeChip& f, const char* name, const char* what) {
    if (f.recordOps) f.ops.push_back(std::string(name) + what);
}

FakeChip::FakeChip(bool present) : devicePresent(present) {
    current = this;
    bench.deviceConnected = present;
    // As the pin set-up leaves them: INT's output latch is 0 out of reset, the falling-edge interrupt armed.
    bench.pin(Gt911::Line::Int).latch = false;
    extiArmed = true;
    // Runs inside the bench call that made INT fall, so the callback can interrupt a pin call or a
    // delay. A low driven by the processor itself counts too. The lambda holds `this`, so a copy
    // would still point here.
    bench.onIntFall = [this] {
        if (extiArmed) {
            ++extiCalls;
            HAL_GPIO_EXTI_Callback(GPIO_PIN_7);
        }
    };
}

FakeChip::~FakeChip() {
    // A newer FakeChip may have taken over; it must stay current.
    if (current == this) current = nullptr;
}

FakeChip& fakeChip() { return *current; }

} // namespace touchtest

using touchtest::fakeChip;
using touchtest::FakeChip;
using twin::Gt911;

// The core clock the driver paces its bus phases with (no counter runs in this world).
uint32_t SystemCoreClock = 400'000'000;

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, const GPIO_InitTypeDef* init) {
    FakeChip& f = fakeChip();
    Gt911::Line line;
    const char* name;
    if (!touchtest::lineOf(GPIOx, init->Pin, line, name)) return;
    touchtest::tick(f);
    if (init->Pull != GPIO_PULLUP) touchtest::op(f, name, " no pull-up");
    if (init->Mode == GPIO_MODE_OUTPUT_PP) {
        touchtest::op(f, name, " out");
        // The latch reaches the line here: INT with its initial latch of 0 falls as it turns
        // output.
        f.bench.setOutput(line, true);
    } else if (init->Mode == GPIO_MODE_INPUT) {
        touchtest::op(f, name, " in");
        f.bench.setOutput(line, false);
    } else if (init->Mode == GPIO_MODE_IT_FALLING) {
        touchtest::op(f, name, " it");
        if (line == Gt911::Line::Int) f.extiArmed = true;
        f.bench.setOutput(line, false);
    } else {
        touchtest::op(f, name, " other");
    }
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t pin, GPIO_PinState state) {
    FakeChip& f = fakeChip();
    Gt911::Line line;
    const char* name;
    if (!touchtest::lineOf(GPIOx, pin, line, name)) return;
    touchtest::tick(f);
    touchtest::op(f, name, state == GPIO_PIN_SET ? "=1" : "=0");
    f.bench.setLatch(line, state == GPIO_PIN_SET);
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t pin) {
    FakeChip& f = fakeChip();
    Gt911::Line line;
    const char* name;
    if (!touchtest::lineOf(GPIOx, pin, line, name)) return GPIO_PIN_RESET;
    touchtest::tick(f);
    if (line == Gt911::Line::Sda) ++f.busReads;
    bool level = f.bench.level(line);
    touchtest::op(f, name, level ? "?1" : "?0");
    return level ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_Delay(uint32_t ms) {
    FakeChip& f = fakeChip();
    touchtest::op(f, "delay ", std::to_string(ms).c_str());
    // Widened first, as 5000 ms is 5,000,000,000 ns, too much for 32 bits.
    f.bench.runUntil(f.bench.now + uint64_t(ms) * 1'000'000);
}

// Whole milliseconds, so 1,999,999 ns gives 1. Asking does not move the clock.
uint32_t HAL_GetTick(void) { return uint32_t(fakeChip().bench.now / 1'000'000); }

} // extern "C"
