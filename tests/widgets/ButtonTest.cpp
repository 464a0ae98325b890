/*
 * Checks which click events repaint a button and which run its action, and how its pressed state
 * picks the bitmap for drawing and for the solid area. The fixture feeds events through run, which
 * turns the outcome into a short string. Repaint requests are collected both after each event and
 * on entry to the action callback, so the string also shows whether a repaint was requested before
 * the action ran.
 */
#include <string>

#include "WidgetFixture.hpp"
#include "gui/mvp/Callback.hpp"
#include "gui/widgets/Button.hpp"

namespace {

using gui::ClickEvent;
using gui::Rect;
using widgettest::WidgetTest;

// Logs repaint requests (I) and actions (A) in the order they happen.
class ButtonTest : public WidgetTest {
protected:
    ButtonTest()
    {
        // All members are initialised before this body runs, so action is already bound although
        // it is declared after button.
        button.setXY(332, 418);
        button.setBitmaps(gui::Bitmap(widgettest::SMALL_UP), gui::Bitmap(widgettest::DOWN));
        button.setAction(action);
    }

    // Notes the repaint requests that reached the application since the last note.
    void noteRepaints()
    {
        // noted is how far app.invalidated has been logged; moving it on keeps a request from
        // being logged twice.
        for (; noted < app.invalidated.size(); noted++) {
            EXPECT_EQ(app.invalidated[noted], Rect(332, 418, 360, 60));
            log.push_back('I');
        }
    }
    void clicked(const gui::AbstractButton& b)
    {
        EXPECT_EQ(&b, &button);
        // Requests made before the action are logged first; without this, press and release would
        // read IAI instead of IIA.
        noteRepaints();
        log.push_back('A');
    }
    std::string run(std::initializer_list<ClickEvent::ClickEventType> types)
    {
        log.clear();
        app.invalidated.clear();
        // noted indexes the list just cleared, so a stale value would skip new requests.
        noted = 0;
        for (ClickEvent::ClickEventType t : types) {
            button.handleClickEvent(ClickEvent(t, 10, 10));
            noteRepaints();
        }
        return log;
    }

    gui::Button button;
    gui::Callback<ButtonTest, const gui::AbstractButton&> action{this, &ButtonTest::clicked};
    std::string log;
    size_t noted = 0;
};

struct ClickCase {
    const char* name;
    // The list's elements live as long as the cases array it is brace-initialised in; a ClickCase
    // copied out of that array would not keep them alive.
    std::initializer_list<ClickEvent::ClickEventType> events;
    const char* expectedLog; // I = repaint, A = action
    bool pressedAfter;
};

TEST_F(ButtonTest, PressReleaseAndCancel)
{
    // A cancel releases the button with a repaint but no action, and the release that follows
    // finds it unpressed and does nothing.
    const ClickCase cases[] = {
        {"press", {ClickEvent::PRESSED}, "I", true},
        {"press and release", {ClickEvent::PRESSED, ClickEvent::RELEASED}, "IIA", false},
        {"press, drag out, release", {ClickEvent::PRESSED, ClickEvent::CANCEL, ClickEvent::RELEASED}, "II", false},
        {"release without press", {ClickEvent::RELEASED}, "", false},
        {"cancel without press", {ClickEvent::CANCEL}, "", false},
        {"second press", {ClickEvent::PRESSED, ClickEvent::PRESSED}, "I", true},
    };
    for (const ClickCase& c : cases) {
        // Sent outside run, which then empties the log, so a repaint from this reset is not
        // counted.
        button.handleClickEvent(ClickEvent(ClickEvent::CANCEL, 0, 0)); // back to released
        EXPECT_EQ(run(c.events), c.expectedLog) << c.name;
        EXPECT_EQ(button.getPressedState(), c.pressedAfter) << c.name;
    }
}

TEST_F(ButtonTest, ActionThatIsNotValidIsSkipped)
{
    gui::Callback<ButtonTest, const gui::AbstractButton&> unbound;
    button.setAction(unbound);
    EXPECT_EQ(run({ClickEvent::PRESSED, ClickEvent::RELEASED}), "II");
}

TEST_F(ButtonTest, TakesThePressedBitmapsSizeWithoutRepaint)
{
    EXPECT_EQ(button.getRect(), Rect(332, 418, 360, 60));
    EXPECT_TRUE(button.isTouchable());
    EXPECT_TRUE(app.invalidated.empty());
}

TEST_F(ButtonTest, DrawsTheBitmapOfItsStateClippedToThatBitmap)
{
    button.draw(Rect(100, 0, 260, 60));
    ASSERT_EQ(lcd.getCalls().size(), 1u);
    EXPECT_EQ(lcd.getCalls()[0].rect, Rect(100, 0, 100, 40)); // the released bitmap is 200 x 40
    EXPECT_EQ(lcd.getCalls()[0].source, Rect(332, 418, 0, 0));

    lcd.clear();
    button.draw(Rect(200, 40, 160, 20)); // outside the released bitmap
    EXPECT_TRUE(lcd.getCalls().empty());

    button.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 0, 0));
    // The same area now lies inside the 360 x 60 pressed bitmap.
    button.draw(Rect(200, 40, 160, 20));
    ASSERT_EQ(lcd.getCalls().size(), 1u);
    EXPECT_EQ(lcd.getCalls()[0].rect, Rect(200, 40, 160, 20));
}

TEST_F(ButtonTest, InvalidReleasedBitmapDrawsNothingUntilPressed)
{
    button.setBitmaps(gui::Bitmap(gui::BITMAP_INVALID), gui::Bitmap(widgettest::DOWN));
    button.draw(Rect(0, 0, 360, 60));
    EXPECT_TRUE(lcd.getCalls().empty());
    EXPECT_EQ(button.getSolidRect(), Rect());
    button.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 0, 0));
    button.draw(Rect(0, 0, 360, 60));
    EXPECT_EQ(lcd.getCalls().size(), 1u);
}

TEST_F(ButtonTest, SolidPartFollowsStateAndAlpha)
{
    EXPECT_EQ(button.getSolidRect(), Rect(0, 0, 200, 40));
    button.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 0, 0));
    EXPECT_EQ(button.getSolidRect(), Rect(0, 0, 360, 60));
    button.setAlpha(254);
    EXPECT_EQ(button.getSolidRect(), Rect());
    // Released again, yet alpha 254 still keeps it from being solid.
    button.handleClickEvent(ClickEvent(ClickEvent::RELEASED, 0, 0));
    EXPECT_EQ(button.getSolidRect(), Rect());
}

} // namespace
