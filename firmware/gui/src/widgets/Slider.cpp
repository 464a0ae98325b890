/*
 * Turns touches and drags along a track into an integer value, and values set by code into a knob
 * position. Both ways end in updateIndicatorPosition, which clamps the position, moves the knob,
 * resizes the viewport that uncovers the filled track, derives currentValue from the position and
 * runs the new-value callback. Positions are the knob's left or top edge in the slider's own
 * coordinates; on a vertical slider the top stands for the largest value. Call setBitmaps before a
 * setup method, because the setup reads the bitmap sizes to size the slider.
 */
#include "gui/widgets/Slider.hpp"

#include "gui/common/Assert.hpp"
#include "gui/common/WideDivision.hpp"

namespace gui {

Slider::Slider()
    : Container(),
      sliderOrientation(HORIZONTAL),
      currentValue(0),
      valueRangeMin(0),
      valueRangeMax(1),
      background(),
      backgroundSelected(),
      indicator(),
      backgroundSelectedViewPort(),
      indicatorMinPosition(0),
      indicatorMaxPosition(1),
      startValueCallback(nullptr),
      stopValueCallback(nullptr),
      newValueCallback(nullptr)
{
    setTouchable(true);
    // The filled track is a child of the viewport, so its position counts from the viewport's
    // corner and the viewport's size decides how much of it shows.
    backgroundSelectedViewPort.add(backgroundSelected);
    add(background);
    add(backgroundSelectedViewPort);
    add(indicator);
    setValueRange(0, 100);
}

void Slider::setBitmaps(const Bitmap& sliderBackground, const Bitmap& sliderBackgroundSelected,
                        const Bitmap& indicatorBitmap)
{
    GUI_ASSERT(sliderBackground.getWidth() == sliderBackgroundSelected.getWidth() && sliderBackground.getHeight() == sliderBackgroundSelected.getHeight() && "Slider::setBitmaps - background and backgroundFilled must have same dimensions");
    background.setBitmap(sliderBackground);
    backgroundSelected.setBitmap(sliderBackgroundSelected);
    indicator.setBitmap(indicatorBitmap);
    // This opens the viewport to the full track; the next position update crops it to the knob
    // again.
    backgroundSelectedViewPort.setWidth(backgroundSelected.getWidth());
    backgroundSelectedViewPort.setHeight(backgroundSelected.getHeight());
}

void Slider::setBitmaps(BitmapId sliderBackground, BitmapId sliderBackgroundSelected, BitmapId indicatorBitmap)
{
    setBitmaps(Bitmap(sliderBackground), Bitmap(sliderBackgroundSelected), Bitmap(indicatorBitmap));
}

void Slider::setupHorizontalSlider(uint16_t backgroundX, uint16_t backgroundY, uint16_t indicatorY,
                                   uint16_t indicatorMinX, uint16_t indicatorMaxX)
{
    GUI_ASSERT(indicatorMinX < indicatorMaxX && "Slider::setupHorizontalSlider - indicatorMinX must be smaller than indicatorMaxX");
    sliderOrientation = HORIZONTAL;

    background.setXY(static_cast<int16_t>(backgroundX), static_cast<int16_t>(backgroundY));
    backgroundSelectedViewPort.setXY(static_cast<int16_t>(backgroundX), static_cast<int16_t>(backgroundY));
    backgroundSelected.setXY(0, 0);

    indicator.setY(static_cast<int16_t>(indicatorY));
    indicatorMinPosition = static_cast<int16_t>(indicatorMinX);
    indicatorMaxPosition = static_cast<int16_t>(indicatorMaxX);

    const uint16_t trackRight = static_cast<uint16_t>(backgroundX + background.getWidth());
    const uint16_t knobRight = static_cast<uint16_t>(indicatorMaxX + indicator.getWidth());
    const uint16_t trackBottom = static_cast<uint16_t>(backgroundY + background.getHeight());
    const uint16_t knobBottom = static_cast<uint16_t>(indicatorY + indicator.getHeight());
    // The slider must hold the track and the knob at its far end: a track ending at 400 and a 40
    // wide knob with a maximum of 380 need a width of 420.
    setWidth(static_cast<int16_t>(trackRight > knobRight ? trackRight : knobRight));
    setHeight(static_cast<int16_t>(trackBottom > knobBottom ? trackBottom : knobBottom));

    // Places the knob by the new layout, which also runs the new-value callback.
    setValue(currentValue);
}

void Slider::setupVerticalSlider(uint16_t backgroundX, uint16_t backgroundY, uint16_t indicatorX,
                                 uint16_t indicatorMinY, uint16_t indicatorMaxY)
{
    GUI_ASSERT(indicatorMinY < indicatorMaxY && "Slider::setupVerticalSlider - indicatorMinY must be smaller than indicatorMaxY");
    sliderOrientation = VERTICAL;

    background.setXY(static_cast<int16_t>(backgroundX), static_cast<int16_t>(backgroundY));
    backgroundSelectedViewPort.setXY(static_cast<int16_t>(backgroundX), static_cast<int16_t>(backgroundY));

    indicator.setX(static_cast<int16_t>(indicatorX));
    indicatorMinPosition = static_cast<int16_t>(indicatorMinY);
    indicatorMaxPosition = static_cast<int16_t>(indicatorMaxY);

    const uint16_t trackRight = static_cast<uint16_t>(backgroundX + background.getWidth());
    const uint16_t knobRight = static_cast<uint16_t>(indicatorX + indicator.getWidth());
    const uint16_t trackBottom = static_cast<uint16_t>(backgroundY + background.getHeight());
    // The knob travels along y here, so its lowest position counts, not a fixed y as in the
    // horizontal setup.
    const uint16_t knobBottom = static_cast<uint16_t>(indicatorMaxY + indicator.getHeight());
    setWidth(static_cast<int16_t>(trackRight > knobRight ? trackRight : knobRight));
    setHeight(static_cast<int16_t>(trackBottom > knobBottom ? trackBottom : knobBottom));

    setValue(currentValue);
}

void Slider::setValueRange(int minValue, int maxValue, int newValue)
{
    GUI_ASSERT(minValue < maxValue && "Slider::setValueRange - minValue must be smaller than maxValue");
    // The bounds go in first because setValue maps through them; a newValue outside them ends up
    // at the nearer bound.
    valueRangeMin = minValue;
    valueRangeMax = maxValue;
    setValue(newValue);
}

void Slider::setValueRange(int minValue, int maxValue)
{
    // Keeps the current value as far as the new range allows: 80 becomes 50 when the range changes
    // to 0 to 50.
    int kept = currentValue;
    if (currentValue < minValue) {
        kept = minValue;
    } else if (currentValue >= maxValue) {
        kept = maxValue;
    }
    setValueRange(minValue, maxValue, kept);
}

void Slider::setValue(int value)
{
    // The value is not stored as given but read back from the pixel position. With positions 0 to
    // 99 and values 0 to 100, setValue(50) gives position 50 * 100 / 100 = 50, which reads back as
    // (5000 + 49) / 99 = 51.
    updateIndicatorPosition(valueToPosition(value));
}

uint16_t Slider::getIndicatorRadius() const
{
    // Half the knob along the sliding axis, rounded down: a size of 41 gives 20.
    const int16_t size = sliderOrientation == HORIZONTAL ? indicator.getWidth() : indicator.getHeight();
    return static_cast<uint16_t>(static_cast<int16_t>(size / 2));
}

int Slider::getIndicatorPositionRangeSize() const
{
    return indicatorMaxPosition - indicatorMinPosition;
}

int Slider::getValueRangeSize() const
{
    // Wide enough for any pair of int bounds.
    return static_cast<int>(static_cast<int64_t>(valueRangeMax) - valueRangeMin);
}

// Products are formed in 64 bits: a wide value range must not overflow the mapping. The divisors (the value
// range, below 2^32 as min < max are ints, and the knob's position range) are 32-bit.
int16_t Slider::valueToPosition(int value) const
{
    const int64_t v = value < valueRangeMax ? value : valueRangeMax;
    const int64_t offset = v < valueRangeMin ? 0 : v - valueRangeMin;
    const int64_t range = static_cast<int64_t>(valueRangeMax) - valueRangeMin;
    // P + 1 steps: the largest value lands one past the end and is clamped when placed.
    const int64_t q = divideWide(offset * (getIndicatorPositionRangeSize() + 1), range);
    // A vertical slider counts up from the bottom. With positions 0 to 99 and values 0 to 100,
    // value 100 gives 99 - 100 = -1, which updateIndicatorPosition clamps to 0, the top.
    const int64_t position = sliderOrientation == HORIZONTAL ? indicatorMinPosition + q : indicatorMaxPosition - q;
    return static_cast<int16_t>(position);
}

int Slider::positionToValue(int16_t position) const
{
    int value;
    // The end positions return the exact bounds, without going through the rounded division.
    if (position == indicatorMinPosition) {
        value = valueRangeMin;
    } else if (position == indicatorMaxPosition) {
        value = valueRangeMax;
    } else {
        const int64_t p = getIndicatorPositionRangeSize();
        const int64_t range = static_cast<int64_t>(valueRangeMax) - valueRangeMin;
        // Adding p / 2 rounds to the nearest value: with positions 0 to 200 and values 0 to 100,
        // position 51 gives (5100 + 100) / 200 = 26.
        value = static_cast<int>(valueRangeMin + divideWide((position - indicatorMinPosition) * range + p / 2, p));
    }
    if (sliderOrientation == VERTICAL) {
        // Mirrors the value within its range, so that the top position yields valueRangeMax.
        value = static_cast<int>(static_cast<int64_t>(valueRangeMax) - value + valueRangeMin);
    }
    return value;
}

void Slider::updateIndicatorPosition(int16_t position)
{
    // Clamping catches both a finger beyond the track's ends and the extra step from
    // valueToPosition.
    if (position < indicatorMinPosition) {
        position = indicatorMinPosition;
    }
    if (position > indicatorMaxPosition) {
        position = indicatorMaxPosition;
    }

    if (sliderOrientation == HORIZONTAL) {
        indicator.moveTo(position, indicator.getY());
        // Invalidated before and after the resize, so that the old and the new extent are both
        // repainted, whether the filled part shrinks or grows.
        backgroundSelectedViewPort.invalidate();
        // The left edge stays and the right edge follows the knob's centre: viewport x 10,
        // position 50 and radius 20 give a width of 60, ending at 70.
        backgroundSelectedViewPort.setWidth(
            static_cast<int16_t>(position - backgroundSelectedViewPort.getX() + getIndicatorRadius()));
    } else {
        indicator.moveTo(indicator.getX(), position);
        backgroundSelectedViewPort.invalidate();
        const int16_t radius = static_cast<int16_t>(getIndicatorRadius());
        // Here the bottom edge stays and the top follows the knob's centre. A 200 high track at y
        // 0, position 50 and radius 20 give h = 130 from y 70, and the filled track moves to 130 -
        // 200 = -70 inside the viewport.
        const int16_t h = static_cast<int16_t>(background.getY() + background.getHeight() - position - radius);
        backgroundSelectedViewPort.setPosition(backgroundSelectedViewPort.getX(), static_cast<int16_t>(position + radius),
                                               backgroundSelectedViewPort.getWidth(), h);
        // The filled track keeps its bottom at the viewport's bottom.
        backgroundSelected.setY(static_cast<int16_t>(h - backgroundSelected.getHeight()));
    }
    backgroundSelectedViewPort.invalidate();

    currentValue = positionToValue(position);
    // Runs on each update, even when the value is unchanged or was set by code, so a callback that
    // calls setValue on this slider re-enters here and needs its own stop condition.
    notify(newValueCallback);
}

void Slider::placeKnobUnderFinger(int16_t x, int16_t y)
{
    const int16_t coordinate = sliderOrientation == HORIZONTAL ? x : y;
    // Subtracting the radius centres the knob on the finger: a touch at 70 with radius 20 puts its
    // edge at 50.
    updateIndicatorPosition(static_cast<int16_t>(coordinate - getIndicatorRadius()));
}

void Slider::handleClickEvent(const ClickEvent& event)
{
    switch (event.getType()) {
    case ClickEvent::PRESSED:
        // The start callback runs before the knob moves, so it still gets the old value.
        notify(startValueCallback);
        placeKnobUnderFinger(event.getX(), event.getY());
        break;
    case ClickEvent::RELEASED:
        placeKnobUnderFinger(event.getX(), event.getY());
        // The stop callback comes last and gets the final value.
        notify(stopValueCallback);
        break;
    default:
        break;
    }
}

void Slider::handleDragEvent(const DragEvent& event)
{
    placeKnobUnderFinger(event.getNewX(), event.getNewY());
}

void Slider::notify(GenericCallback<const Slider&, int>* cb) const
{
    if (cb != nullptr && cb->isValid()) {
        cb->execute(*this, currentValue);
    }
}

} // namespace gui
