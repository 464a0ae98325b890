// Measurement hooks of the frame loop. No pin is attached on this board, so they do nothing.
#include "gui/core/GPIO.hpp"

namespace gui {

void GPIO::init() {}
void GPIO::set(GPIO_ID) {}
void GPIO::clear(GPIO_ID) {}
void GPIO::toggle(GPIO_ID) {}
bool GPIO::get(GPIO_ID) { return false; }

} // namespace gui
