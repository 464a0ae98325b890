// The platform's part of the OS wrappers: the blocking delay on the chip library's millisecond tick and
// the wait hint of every GUI busy-wait.
#include "chip/hal.hpp"
#include "chip/wait_hint.hpp"
#include "gui/core/OSWrappers.hpp"

namespace gui {

void OSWrappers::taskDelay(uint16_t ms) { HAL_Delay(ms); }

void OSWrappers::waitHint() { chip::waitHint(); }

} // namespace gui
