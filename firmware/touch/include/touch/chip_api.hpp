#pragma once
// What the touch path takes from the chip library: pins and their board names, the millisecond delay
// and the wait hint.
#include <cstdint>

#include "chip/board_pins.hpp"
#include "chip/hal_def.hpp"
#include "chip/hal_gpio.hpp"
#include "chip/regs.hpp"
#include "chip/wait_hint.hpp"
