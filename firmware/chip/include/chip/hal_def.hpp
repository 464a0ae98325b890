#pragma once
// Common types of our peripheral library: status results, lock and enable words, the millisecond tick
// and the core clock variable. All operations have C linkage so the interrupt handlers, the twin and
// the image checks see plain names.
#include <cstdint>

#include "chip/core.hpp"
#include "chip/wait_hint.hpp"

enum HAL_StatusTypeDef : uint32_t { HAL_OK = 0, HAL_ERROR = 1, HAL_BUSY = 2, HAL_TIMEOUT = 3 };
enum HAL_LockTypeDef : uint32_t { HAL_UNLOCKED = 0, HAL_LOCKED = 1 };
enum FunctionalState : uint32_t { DISABLE = 0, ENABLE = 1 };

inline constexpr uint32_t HAL_MAX_DELAY = 0xFFFFFFFFu;

// Oscillator frequencies the clock tree is computed from (the board's crystal is 8 MHz).
inline constexpr uint32_t HSE_VALUE = 8000000u;
inline constexpr uint32_t HSI_VALUE = 64000000u;
inline constexpr uint32_t CSI_VALUE = 4000000u;
inline constexpr uint32_t LSE_VALUE = 32768u;

// Priority of the 1 ms tick.
inline constexpr uint32_t TICK_INT_PRIORITY = 0u;

extern "C" {
// Core clock in Hz; 64 MHz (HSI) out of reset, re-derived from the registers by HAL_Init and
// HAL_RCC_ClockConfig.
extern uint32_t SystemCoreClock;
// AHB (D2 domain) clock in Hz.
extern uint32_t SystemD2Clock;
// The millisecond tick counter advanced by HAL_IncTick.
extern volatile uint32_t uwTick;

// NVIC grouping (4 pre-emption bits), SysTick at 1 kHz with priority TICK_INT_PRIORITY, HAL_MspInit.
HAL_StatusTypeDef HAL_Init(void);
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
// Blocks between `Delay` and `Delay` + 1 milliseconds (a tick boundary may come right after the start).
void HAL_Delay(uint32_t Delay);
// Board hook called at the end of HAL_Init; the library's own definition does nothing.
void HAL_MspInit(void);
}

namespace chip {
// Busy-waits until `done()` is true or `timeoutMs` milliseconds passed (HAL_MAX_DELAY: for ever).
// Returns true when the condition was met. Each pass lets the twin advance time.
template <typename Done>
bool waitUntil(Done done, uint32_t timeoutMs, uint32_t startTick) {
    while (!done()) {
        if (timeoutMs != HAL_MAX_DELAY && (HAL_GetTick() - startTick) >= timeoutMs) {
            return done();
        }
        waitHint();
    }
    return true;
}
template <typename Done>
bool waitUntil(Done done, uint32_t timeoutMs) {
    return waitUntil(done, timeoutMs, HAL_GetTick());
}

// Sets an enable bit and reads it back so the clock is running before the block is touched.
inline void enableClock(Reg& reg, uint32_t bit) {
    reg |= bit;
    static_cast<void>(static_cast<uint32_t>(reg));
}
inline void disableClock(Reg& reg, uint32_t bit) { reg &= ~bit; }
} // namespace chip

namespace chip {
// Handle lock as the library uses it: taken by an operation, refused (HAL_BUSY) while taken.
inline bool tryLock(HAL_LockTypeDef& lock) {
    if (lock == HAL_LOCKED) {
        return false;
    }
    lock = HAL_LOCKED;
    return true;
}
inline void unlock(HAL_LockTypeDef& lock) { lock = HAL_UNLOCKED; }
} // namespace chip
