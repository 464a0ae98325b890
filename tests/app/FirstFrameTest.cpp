#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppFixture.hpp"
#include "FrontendHeap.hpp"
#include "ScreenLayout.hpp"
#include "fonts/GeneratedFonts.hpp"
#include "gui/core/Application.hpp"

namespace {

using apptest::AppTest;
using apptest::BACKGROUND;
using gui::Rect;

// Block size rule: the type's size rounded up to whole 32-bit words (and to the type's alignment where
// that is stricter, as on a 64-bit host).
template <class T>
uint32_t blockSizeFor()
{
    const uint32_t a = alignof(T) > 4 ? alignof(T) : 4;
    return static_cast<uint32_t>((sizeof(T) + a - 1) / a * a);
}

TEST_F(AppTest, TheStartScreenIsBuiltInTheFirstFrameInBlockZero)
{
    FrontendHeap& heap = h.heap();
    EXPECT_EQ(gui::Application::getInstance(), &h.application());
    EXPECT_EQ(gui::Application::getCurrentScreen(), nullptr);

    start();
    ASSERT_EQ(static_cast<void*>(h.view()), heap.views.element(0));
    auto* presenter = static_cast<screenPresenter*>(heap.presenters.element(0));
    EXPECT_EQ(&presenter->getView(), h.view());
    EXPECT_EQ(presenter->getModel(), &heap.model);
    EXPECT_EQ(heap.model.getListener(), static_cast<ModelListener*>(presenter));
    EXPECT_TRUE(static_cast<gui::Transition*>(heap.transitions.element(0))->isDone());
    EXPECT_EQ(heap.views.getAllocationCount(), 0);

    // Later frames build nothing again and, with nothing touched, repaint nothing.
    const harness::FrameStats& s = h.frame();
    EXPECT_EQ(static_cast<void*>(gui::Application::getCurrentScreen()), heap.views.element(0));
    EXPECT_EQ(s.dirtyAreas, 0u);
    EXPECT_EQ(s.changedPixels, 0u);
}

// The board's heap is a process-wide static, so it is looked at in a child process.
TEST_F(AppTest, TheBoardsHeapIsBuiltOnceWithTheStartScreenPending)
{
    EXPECT_EXIT(
        {
            FrontendHeap& first = FrontendHeap::getInstance();
            const bool ok = &FrontendHeap::getInstance() == &first &&
                            gui::Application::getInstance() == &first.app &&
                            gui::Application::getCurrentScreen() == nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AppTest, PartitionBlocksAreSizedFromTheirTypes)
{
    FrontendHeap& heap = h.heap();
    EXPECT_EQ(heap.views.element_size(), blockSizeFor<screenView>());
    EXPECT_EQ(heap.presenters.element_size(), blockSizeFor<screenPresenter>());
    EXPECT_EQ(heap.transitions.element_size(), blockSizeFor<gui::NoTransition>());
    EXPECT_EQ(heap.views.capacity(), 1);
    EXPECT_EQ(heap.presenters.capacity(), 1);
    EXPECT_EQ(heap.transitions.capacity(), 1);
}

TEST_F(AppTest, FirstFrameLayout)
{
    start();
    EXPECT_EQ(box->getRect(), Rect(0, 0, 1024, 600));
    EXPECT_EQ(box->getColor(), BACKGROUND);
    EXPECT_EQ(box->getSolidRect(), Rect(0, 0, 1024, 600));

    EXPECT_EQ(text->getX(), 260);
    EXPECT_EQ(text->getY(), 262);
    EXPECT_EQ(text->getHeight(), 41);
    EXPECT_EQ(text->getColor(), 0u);
    EXPECT_FALSE(text->isTouchable());
    EXPECT_FALSE(box->isTouchable());

    EXPECT_EQ(slider->getRect(), Rect(213, 82, 679, 58));
    EXPECT_EQ(slider->getValue(), 0);
    EXPECT_EQ(slider->getIndicator().getX(), 0);

    EXPECT_EQ(button->getRect(), Rect(332, 418, 360, 60));
    EXPECT_FALSE(button->getPressedState());
}

TEST_F(AppTest, FirstFramePixels)
{
    start();
    const std::string path = std::string(APP_PNG_DIR) + "/first_frame.png";
    ASSERT_TRUE(harness::savePng(path, h.pixels()));
    std::printf("first frame: %s\n", path.c_str());

    // The background wherever no widget stands.
    const Rect textRect = text->getRect();
    const Rect widgets[] = {slider->getRect(), button->getRect(), textRect};
    int wrong = 0;
    for (int16_t y = 0; y < harness::HEIGHT; y++) {
        for (int16_t x = 0; x < harness::WIDTH; x++) {
            bool onWidget = false;
            for (const Rect& r : widgets) {
                onWidget = onWidget || r.intersect(x, y);
            }
            wrong += !onWidget && h.pixel(x, y) != BACKGROUND ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);

    // The text area is sized to its text: the inked pixels of its band fill it, give or take the
    // letters' side bearings.
    Rect ink;
    for (int16_t y = 250; y < 320; y++) {
        for (int16_t x = 0; x < harness::WIDTH; x++) {
            if (h.pixel(x, y) != BACKGROUND) {
                ink.expandToFit(Rect(x, y, 1, 1));
            }
        }
    }
    EXPECT_TRUE(textRect.includes(ink)) << ink.x << "," << ink.y << " " << ink.width << "x" << ink.height;
    EXPECT_LE(textRect.width - ink.width, 6);
    EXPECT_LE(ink.y - textRect.y, 12); // capitals start a little below the top of the line
    EXPECT_EQ(ink.bottom(), textRect.y + 40);  // flat-bottomed capitals sit on the baseline

    // The slider's knob at its left end and the released button: their middles are not background.
    EXPECT_NE(h.pixel(213 + 29, 82 + 29), BACKGROUND);
    EXPECT_NE(h.pixel(213 + 400, 82 + 29), BACKGROUND); // the track
    EXPECT_NE(h.pixel(332 + 180, 418 + 30), BACKGROUND);
}

} // namespace

namespace {

// The layout the app lists for tools (the twin's window, recordings) is where the built widgets are,
// at their sizes, in their drawing order; each point's topmost widget is the one a press lands on.
TEST_F(AppTest, ScreenLayoutListsTheWidgetsAsBuilt)
{
    start();
    const gui::Drawable* built[] = {box, text, slider, button};
    ASSERT_EQ(std::size(layout::kMainScreen), std::size(built));
    for (size_t i = 0; i < std::size(built); ++i) {
        const layout::WidgetPlace& p = layout::kMainScreen[i];
        const Rect r = built[i]->getAbsoluteRect();
        EXPECT_EQ(Rect(p.x, p.y, p.width, p.height), r)
            << p.name << " at " << r.x << ", " << r.y << " size " << r.width << " x " << r.height;
        EXPECT_EQ(p.touchable, built[i]->isTouchable()) << p.name;
    }
    struct Case {
        int x, y;
        const char* name; // nullptr: off the panel
    } cases[] = {
        {0, 0, "box1"},          {1023, 599, "box1"},     {1024, 0, nullptr},     {-1, 10, nullptr},
        {0, 600, nullptr},       {213, 82, "slider1"},    {212, 82, "box1"},      {891, 139, "slider1"},
        {892, 139, "box1"},      {891, 140, "box1"},      {332, 418, "button1"},  {691, 477, "button1"},
        {692, 477, "box1"},      {331, 448, "box1"},      {512, 448, "button1"},  {260, 262, "textArea2"}, {777, 302, "textArea2"}, {778, 302, "box1"},
    };
    for (const Case& c : cases) {
        const layout::WidgetPlace* w = layout::widgetAt(c.x, c.y);
        EXPECT_STREQ(c.name, w != nullptr ? w->name : nullptr) << c.x << ", " << c.y;
    }
}

} // namespace
