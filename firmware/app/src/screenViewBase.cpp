#include "screenViewBase.hpp"

#include "BitmapDatabase.hpp"
#include "FrontendApplication.hpp"
#include "gui/core/Color.hpp"
#include "screenLayout.hpp"
#include "texts/TextKeysAndLanguages.hpp"

screenViewBase::screenViewBase() : gui::View<screenPresenter>(), box1(), textArea2(), slider1(), button1()
{
    // Nothing here invalidates: the transition repaints the whole display once the screen exists.
    box1.setPosition(0, 0, screenLayout::kWidth, screenLayout::kHeight);
    box1.setColor(gui::Color::getColorFrom24BitRGB(97, 65, 207));

    textArea2.setXY(screenLayout::kTextX, screenLayout::kTextY);
    textArea2.setColor(gui::Color::getColorFrom24BitRGB(0, 0, 0));
    textArea2.setLinespacing(0);
    textArea2.setTypedText(gui::TypedText(T_TARVEN));

    slider1.setXY(screenLayout::kSliderX, screenLayout::kSliderY);
    slider1.setBitmaps(gui::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_BACK_ID),
                       gui::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_FILL_ID),
                       gui::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_INDICATORS_SLIDER_ROUND_NOB_ID));
    slider1.setupHorizontalSlider(screenLayout::kTrackX, screenLayout::kTrackY, screenLayout::kKnobY,
                                  screenLayout::kKnobMinX, screenLayout::kKnobMaxX);
    slider1.setValueRange(screenLayout::kSliderMin, screenLayout::kSliderMax);
    slider1.setValue(screenLayout::kSliderMin);

    button1.setXY(screenLayout::kButtonX, screenLayout::kButtonY);
    button1.setBitmaps(gui::Bitmap(BITMAP_BLUE_BUTTONS_ROUND_LARGE_ID),
                       gui::Bitmap(BITMAP_BLUE_BUTTONS_ROUND_LARGE_PRESSED_ID));

    // List order is drawing order: the background first, the button on top.
    add(box1);
    add(textArea2);
    add(slider1);
    add(button1);
}

void screenViewBase::setupScreen() {}

FrontendApplication& screenViewBase::application()
{
    return *static_cast<FrontendApplication*>(gui::Application::getInstance());
}
