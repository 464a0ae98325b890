/*
 * Builds the main screen from the constants in the layout namespace. The constructor configures
 * each widget and then adds it to the view, so the screen is complete before set-up is called.
 */
#include "screenViewBase.hpp"

#include "BitmapDatabase.hpp"
#include "FrontendApplication.hpp"
#include "ScreenLayout.hpp"
#include "gui/core/Color.hpp"
#include "texts/TextKeysAndLanguages.hpp"

screenViewBase::screenViewBase() : gui::View<screenPresenter>(), box1(), textArea2(), slider1(), button1()
{
    // Nothing here invalidates: the transition repaints the whole display once the screen exists.
    box1.setPosition(layout::kBackground.x, layout::kBackground.y, layout::kBackground.width,
                     layout::kBackground.height);
    box1.setColor(gui::Color::getColorFrom24BitRGB(97, 65, 207));

    textArea2.setXY(layout::kText.x, layout::kText.y);
    textArea2.setColor(gui::Color::getColorFrom24BitRGB(0, 0, 0));
    textArea2.setLinespacing(0);
    textArea2.setTypedText(gui::TypedText(T_TARVEN));

    slider1.setXY(layout::kSlider.x, layout::kSlider.y);
    slider1.setBitmaps(gui::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_BACK_ID),
                       gui::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_FILL_ID),
                       gui::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_INDICATORS_SLIDER_ROUND_NOB_ID));
    // The knob's left edge has 621 px of travel for 100 value steps, about 6.2 px a step.
    slider1.setupHorizontalSlider(layout::kTrackX, layout::kTrackY, layout::kKnobY, layout::kKnobMinX,
                                  layout::kKnobMaxX);
    // The range is set before the value, so that the starting value is applied to the final range;
    // it is the minimum, the knob's left end.
    slider1.setValueRange(layout::kSliderMin, layout::kSliderMax);
    slider1.setValue(layout::kSliderMin);

    button1.setXY(layout::kButton.x, layout::kButton.y);
    button1.setBitmaps(gui::Bitmap(BITMAP_BLUE_BUTTONS_ROUND_LARGE_ID),
                       gui::Bitmap(BITMAP_BLUE_BUTTONS_ROUND_LARGE_PRESSED_ID));

    // List order is drawing order: the background first, the button on top.
    add(box1);
    add(textArea2);
    add(slider1);
    add(button1);
}

// Empty because the constructor has already placed and added the widgets.
void screenViewBase::setupScreen() {}

FrontendApplication& screenViewBase::application()
{
    // The cast is unchecked: it holds only while the running application is a FrontendApplication.
    return *static_cast<FrontendApplication*>(gui::Application::getInstance());
}
