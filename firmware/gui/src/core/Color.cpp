/*
 * Converts between red, green and blue components and the display's colour value by asking the
 * HAL's LCD, so a HAL must exist before a colour is made and results depend on that LCD.
 */
#include "gui/core/Color.hpp"

#include "gui/common/Assert.hpp"
#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"

namespace gui {

colortype Color::getColorFrom24BitRGB(uint8_t red, uint8_t green, uint8_t blue)
{
    GUI_ASSERT(HAL::getInstance() && "Cannot set color before HAL is initialized");
    return HAL::lcd().getColorFrom24BitRGB(red, green, blue);
}

uint8_t Color::getRedColor(colortype color)
{
    return HAL::lcd().getRedColor(color);
}

uint8_t Color::getGreenColor(colortype color)
{
    return HAL::lcd().getGreenColor(color);
}

uint8_t Color::getBlueColor(colortype color)
{
    return HAL::lcd().getBlueColor(color);
}

} // namespace gui
