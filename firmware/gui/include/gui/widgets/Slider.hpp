#pragma once
#include <cstdint>

#include "gui/mvp/Callback.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/tree/Container.hpp"
#include "gui/widgets/Image.hpp"

namespace gui {

// Picks an integer value in a range by dragging a knob along a track. The filled track sits in a
// viewport that follows the knob, so it shows only between the track's start and the knob's centre.
class Slider : public Container {
public:
    enum SliderOrientation : uint8_t { HORIZONTAL = 0, VERTICAL = 1 };

    Slider();
    ~Slider() override {}

    void handleClickEvent(const ClickEvent& event) override;
    void handleDragEvent(const DragEvent& event) override;

    virtual void setupHorizontalSlider(uint16_t backgroundX, uint16_t backgroundY, uint16_t indicatorY,
                                       uint16_t indicatorMinX, uint16_t indicatorMaxX);
    virtual void setupVerticalSlider(uint16_t backgroundX, uint16_t backgroundY, uint16_t indicatorX,
                                     uint16_t indicatorMinY, uint16_t indicatorMaxY);
    virtual uint16_t getIndicatorMin() const { return static_cast<uint16_t>(indicatorMinPosition); }
    virtual uint16_t getIndicatorMax() const { return static_cast<uint16_t>(indicatorMaxPosition); }
    virtual void setValueRange(int minValue, int maxValue, int newValue);
    virtual uint16_t getMinValue() const { return static_cast<uint16_t>(valueRangeMin); }
    virtual uint16_t getMaxValue() const { return static_cast<uint16_t>(valueRangeMax); }
    // Keeps the current value, clamped into the new range.
    virtual void setValueRange(int minValue, int maxValue);
    virtual void setValue(int value);

    // The track and the filled track must have the same size. Nothing is invalidated.
    void setBitmaps(const Bitmap& sliderBackground, const Bitmap& sliderBackgroundSelected,
                    const Bitmap& indicatorBitmap);
    void setBitmaps(BitmapId sliderBackground, BitmapId sliderBackgroundSelected, BitmapId indicatorBitmap);

    int getValue() const { return currentValue; }
    SliderOrientation getOrientation() const { return sliderOrientation; }

    // Not owned; each is called with the slider and its current value.
    void setStartValueCallback(GenericCallback<const Slider&, int>& cb) { startValueCallback = &cb; }
    void setStopValueCallback(GenericCallback<const Slider&, int>& cb) { stopValueCallback = &cb; }
    void setNewValueCallback(GenericCallback<const Slider&, int>& cb) { newValueCallback = &cb; }

    // The parts, for inspection.
    const Image& getBackground() const { return background; }
    const Image& getBackgroundSelected() const { return backgroundSelected; }
    const Image& getIndicator() const { return indicator; }
    const Container& getBackgroundSelectedViewPort() const { return backgroundSelectedViewPort; }

    // Places the knob at `position`, clamped to its range, and derives the value from it.
    virtual void updateIndicatorPosition(int16_t position);
    virtual int16_t valueToPosition(int value) const;
    virtual int positionToValue(int16_t position) const;
    virtual uint16_t getIndicatorRadius() const;
    virtual int getIndicatorPositionRangeSize() const;
    virtual int getValueRangeSize() const;

protected:

    SliderOrientation sliderOrientation;
    int currentValue;
    int valueRangeMin;
    int valueRangeMax;
    Image background;
    Image backgroundSelected;
    Image indicator;
    Container backgroundSelectedViewPort;
    int16_t indicatorMinPosition;
    int16_t indicatorMaxPosition;
    GenericCallback<const Slider&, int>* startValueCallback;
    GenericCallback<const Slider&, int>* stopValueCallback;
    GenericCallback<const Slider&, int>* newValueCallback;

private:
    void placeKnobUnderFinger(int16_t x, int16_t y);
    void notify(GenericCallback<const Slider&, int>* cb) const;
};

} // namespace gui
