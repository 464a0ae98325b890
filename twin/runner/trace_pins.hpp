#pragma once
// What the traced pins are on this board: names shown beside the pin names in trace.vcd.
#include <string>

namespace twin::runner {

// "SCL", "SDA", "INT" (the touch controller's bus and interrupt), "BL" (the backlight); "" for others.
inline std::string pinFunction(const std::string& pin) {
    if (pin == "PF7") return "SCL";
    if (pin == "PF8") return "SDA";
    if (pin == "PD7") return "INT";
    if (pin == "PA3") return "BL";
    return "";
}

} // namespace twin::runner
