// PROVISIONAL: empty GUI entry points so the firmware links before the GUI platform layer exists.
// Delete this file when the platform layer (gui_init, gui_taskEntry) is linked into the firmware.
#include "board/board.hpp"

void gui_init() {}

void gui_taskEntry() {}
