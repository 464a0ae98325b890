/*
 * Checks how the application gathers dirty rectangles, paints them under the different refresh
 * strategies, and passes ticks, clicks and screen changes on. A frame is opened with
 * cacheDrawOperations(true), after which areas are only recorded, and closed with
 * cacheDrawOperations(false), which paints them. The RecordingScreen keeps what it was asked to
 * draw and which calls it got, and the tests compare these lists in order. The display is 1024 by
 * 600 throughout, which is where the clipped and full-screen rectangles come from.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CoreFixture.hpp"
#include "gui/tree/Widget.hpp"

namespace gui::testing {
namespace {

// Copies the fixed-capacity list into a std::vector, keeping its order, so that it can be compared
// with the expected lists directly.
std::vector<Rect> listOf(const Vector<Rect, 8>& v)
{
    std::vector<Rect> out;
    for (uint16_t i = 0; i < v.size(); ++i) {
        out.push_back(v[i]);
    }
    return out;
}

struct ApplicationTest : CoreFixture {
    RecordingScreen screen;

    // Uses setScreen rather than switchScreen, so the screen starts with an empty log and nothing
    // drawn; the tests compare whole lists and rely on that.
    ApplicationTest()
    {
        hal.registerEventListener(app);
        app.setScreen(&screen);
    }
};

// Two areas that do not overlap are joined when their bounding box is less than 10 % larger than
// both together. Two 100 by 100 areas cover 20000 pixels: a 219 wide union has 21900 and merges, a
// 220 wide one has 22000 and does not. In "single pass" the new area first meets B and stays
// apart, then grows to 120 by 15 by joining A. It now overlaps B, yet both remain. In the last
// case the ordinary rule would keep the areas apart, as 101 pixels far exceed 2, but the list is
// full.
TEST_F(ApplicationTest, DirtyAreaMergeRule)
{
    struct Case {
        const char* name;
        std::vector<Rect> before;
        Rect added;
        std::vector<Rect> after; // in list order
    } cases[] = {
        {"empty area ignored", {Rect(0, 0, 10, 10)}, Rect(50, 50, 0, 10), {Rect(0, 0, 10, 10)}},
        {"negative size ignored", {}, Rect(50, 50, 10, -1), {}},
        {"inside an existing one", {Rect(0, 0, 100, 100), Rect(200, 0, 10, 10)}, Rect(10, 10, 5, 5),
         {Rect(0, 0, 100, 100), Rect(200, 0, 10, 10)}},
        {"contains existing ones", {Rect(10, 10, 5, 5), Rect(40, 40, 5, 5)}, Rect(0, 0, 100, 100),
         {Rect(0, 0, 100, 100)}},
        {"overlap becomes the bounding box", {Rect(0, 0, 100, 100)}, Rect(50, 50, 100, 100),
         {Rect(0, 0, 150, 150)}},
        {"disjoint, cheap union merges", {Rect(0, 0, 100, 100)}, Rect(110, 0, 100, 100), {Rect(0, 0, 210, 100)}},
        {"disjoint, 219 wide union merges", {Rect(0, 0, 100, 100)}, Rect(119, 0, 100, 100), {Rect(0, 0, 219, 100)}},
        {"disjoint, exactly 10 % more stays apart", {Rect(0, 0, 100, 100)}, Rect(120, 0, 100, 100),
         {Rect(0, 0, 100, 100), Rect(120, 0, 100, 100)}},
        {"disjoint, costly union stays apart", {Rect(0, 0, 100, 100)}, Rect(200, 0, 100, 100),
         {Rect(0, 0, 100, 100), Rect(200, 0, 100, 100)}},
        // One downward pass: B (index 1) is visited before the area grows into it and is not revisited.
        {"single pass", {Rect(0, 0, 120, 10), Rect(100, 12, 50, 50)}, Rect(0, 5, 10, 10),
         {Rect(100, 12, 50, 50), Rect(0, 0, 120, 15)}},
        {"ninth area merges with the eighth",
         {Rect(0, 0, 1, 1), Rect(100, 0, 1, 1), Rect(200, 0, 1, 1), Rect(300, 0, 1, 1), Rect(400, 0, 1, 1),
          Rect(500, 0, 1, 1), Rect(600, 0, 1, 1), Rect(700, 0, 1, 1)},
         Rect(700, 100, 1, 1),
         {Rect(0, 0, 1, 1), Rect(100, 0, 1, 1), Rect(200, 0, 1, 1), Rect(300, 0, 1, 1), Rect(400, 0, 1, 1),
          Rect(500, 0, 1, 1), Rect(600, 0, 1, 1), Rect(700, 0, 1, 101)}},
    };
    for (const Case& c : cases) {
        // Opening a frame empties the dirty list, so each case starts fresh although the previous
        // one never closed its frame.
        app.cacheDrawOperations(true);
        for (const Rect& r : c.before) {
            app.invalidateArea(r);
        }
        // Stops at once if the starting areas have merged among themselves, because the comparison
        // after it would then say nothing about the added one.
        ASSERT_EQ(listOf(app.dirty()), c.before) << c.name << ": set-up must not merge";
        app.invalidateArea(c.added);
        EXPECT_EQ(listOf(app.dirty()), c.after) << c.name;
    }
    app.cacheDrawOperations(true);
}

// Scatters forty small areas over the display, far more than the eight places in the list. The
// factors 97 and 53 spread them out, and the moduli keep them inside 1024 by 600.
TEST_F(ApplicationTest, DirtyListNeverOverflows)
{
    app.cacheDrawOperations(true);
    for (int16_t i = 0; i < 40; ++i) {
        app.invalidateArea(Rect(static_cast<int16_t>((i * 97) % 1000), static_cast<int16_t>((i * 53) % 590), 2, 2));
        ASSERT_LE(app.dirty().size(), 8);
    }
}

// Goes through the three ways draw can end: painted and flushed at once outside a frame, recorded
// inside one, and dropped when there is no screen.
TEST_F(ApplicationTest, DrawClipsPaintsOrRecords)
{
    // From -10 with a size of 50 the rectangle ends at 40, so the visible part is 40 by 40. draw
    // changes its argument, hence a named variable.
    Rect r(-10, -10, 50, 50);
    app.draw(r);
    EXPECT_EQ(r, Rect(0, 0, 40, 40)) << "the caller's rectangle holds the clipped area";
    EXPECT_EQ(screen.drawn, (std::vector<Rect>{Rect(0, 0, 40, 40)}));
    EXPECT_EQ(hal.flushedRects, (std::vector<Rect>{Rect(0, 0, 40, 40)}));

    screen.drawn.clear();
    app.cacheDrawOperations(true);
    // Just 24 columns and 10 rows are left before the right and bottom edges, and the recorded
    // area must already be cut to that.
    Rect inFrame(1000, 590, 100, 100);
    app.draw(inFrame);
    EXPECT_TRUE(screen.drawn.empty()) << "during a frame, only recorded";
    EXPECT_EQ(listOf(app.dirty()), (std::vector<Rect>{Rect(1000, 590, 24, 10)}));
    app.cacheDrawOperations(false);
    EXPECT_EQ(screen.drawn, (std::vector<Rect>{Rect(1000, 590, 24, 10)}));

    app.setScreen(nullptr);
    screen.drawn.clear();
    app.cacheDrawOperations(true);
    Rect dropped(0, 0, 10, 10);
    app.draw(dropped);
    EXPECT_EQ(app.dirty().size(), 0) << "no screen: dropped";
    app.cacheDrawOperations(false);
    EXPECT_TRUE(screen.drawn.empty());
}

// A frame with nothing to paint must not wait for the DMA either, so the flush count stays at 0.
TEST_F(ApplicationTest, FrameWithoutDirtyAreasPaintsNothing)
{
    app.cacheDrawOperations(true);
    app.cacheDrawOperations(false);
    EXPECT_TRUE(screen.drawn.empty());
    EXPECT_EQ(dma.flushCount, 0);
}

// The requested redraw covers the whole display and takes in the small area, so the screen is
// drawn once and only after the frame closes.
TEST_F(ApplicationTest, RedrawRequestIsPaintedAtTheEndOfTheFrame)
{
    app.cacheDrawOperations(true);
    app.requestRedraw();
    Rect small(5, 5, 5, 5);
    app.draw(small);
    EXPECT_TRUE(screen.drawn.empty());
    app.cacheDrawOperations(false);
    EXPECT_EQ(screen.drawn, (std::vector<Rect>{Rect(0, 0, 1024, 600)}));
}

TEST_F(ApplicationTest, DefaultStrategyPaintsEachAreaOnce)
{
    app.cacheDrawOperations(true);
    app.invalidateArea(Rect(0, 0, 10, 10));
    app.invalidateArea(Rect(500, 500, 10, 10));
    app.cacheDrawOperations(false);
    EXPECT_EQ(screen.drawn, (std::vector<Rect>{Rect(0, 0, 10, 10), Rect(500, 500, 10, 10)}));
}

// With two buffers, the one being painted missed the changes of the frame before. The second frame
// therefore paints its own area first and then repeats that of the first.
TEST_F(ApplicationTest, DoubleBufferingRepaintsThePreviousFramesAreas)
{
    std::vector<uint16_t> second(1024 * 600);
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), second.data(), nullptr);

    app.cacheDrawOperations(true);
    app.invalidateArea(Rect(0, 0, 10, 10));
    app.cacheDrawOperations(false);
    screen.drawn.clear();

    app.cacheDrawOperations(true);
    app.invalidateArea(Rect(500, 500, 10, 10));
    app.cacheDrawOperations(false);
    EXPECT_EQ(screen.drawn, (std::vector<Rect>{Rect(500, 500, 10, 10), Rect(0, 0, 10, 10)}));
    // If the repeated areas were carried on too, the list would grow with each frame and old areas
    // would be repainted without end.
    EXPECT_EQ(listOf(app.previousRects()), (std::vector<Rect>{Rect(500, 500, 10, 10)}))
        << "only the frame's own areas are carried to the next";

    // The second buffer is a local vector while hal belongs to the fixture, so its address is
    // taken back before the memory goes.
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), nullptr, nullptr);
}

// One scripted walk: the dirty areas, the display lines the HAL reports one after another, the
// resulting draws in order and the number of one-millisecond waits.
struct ScanLineCase {
    const char* name;
    std::vector<Rect> dirty;
    std::vector<uint16_t> lines;
    std::vector<Rect> draws;
    size_t delays;
};

// GoogleTest finds this function by its name and uses it to print the parameter; without it a
// failure would show the struct's raw bytes. The names contain spaces, so the test names are made
// from the index instead.
void PrintTo(const ScanLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScanLineWalk : public ApplicationTest, public ::testing::WithParamInterface<ScanLineCase> {};

TEST_P(ScanLineWalk, PaintsBandsBehindTheReadLine)
{
    const ScanLineCase& c = GetParam();
    hal.registerTaskDelayFunction(&OSWrappers::taskDelay);
    hal.setIdleLine(0);
    ASSERT_TRUE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL));
    hal.setIdleLine(0xFFFF); // past the script the walk must not read again

    app.cacheDrawOperations(true);
    for (const Rect& r : c.dirty) {
        app.invalidateArea(r);
    }
    // Lines may have been read before this point, so the number read so far is subtracted below
    // and only the walk's own reads count.
    const std::vector<uint16_t> linesBefore = hal.scanLinesRead();
    // A script of more than four lines needs its own branch here, since the default passes on just
    // the first. A case must have at least one line.
    switch (c.lines.size()) { // initializer lists cannot be built at run time; the table stays short
    case 2:
        hal.setScanLines({c.lines[0], c.lines[1]});
        break;
    case 3:
        hal.setScanLines({c.lines[0], c.lines[1], c.lines[2]});
        break;
    case 4:
        hal.setScanLines({c.lines[0], c.lines[1], c.lines[2], c.lines[3]});
        break;
    default:
        hal.setScanLines({c.lines[0]});
        break;
    }
    app.cacheDrawOperations(false);

    EXPECT_EQ(screen.drawn, c.draws);
    EXPECT_EQ(hal.taskDelays.size(), c.delays);
    for (uint16_t ms : hal.taskDelays) {
        EXPECT_EQ(ms, 1);
    }
    EXPECT_EQ(hal.scanLinesRead().size() - linesBefore.size(), c.lines.size()) << "one read per step";
    EXPECT_EQ(dma.flushCount, 1) << "the walk ends by draining the DMA queue";
}

INSTANTIATE_TEST_SUITE_P(
    Application, ScanLineWalk,
    ::testing::Values(
        ScanLineCase{"full display chased down and wrapped",
                     {Rect(0, 0, 1024, 600)},
                     {300, 320, 380, 10},
                     {Rect(0, 0, 1024, 300), Rect(0, 300, 1024, 80), Rect(0, 380, 1024, 220)},
                     1},
        ScanLineCase{"read line past the lowest dirty row",
                     {Rect(0, 0, 1024, 600)},
                     {610},
                     {Rect(0, 0, 1024, 600)},
                     0},
        ScanLineCase{"areas ending at row 100 are clipped to each band",
                     {Rect(10, 20, 30, 80), Rect(500, 0, 40, 40)},
                     {50, 80, 90, 120},
                     {Rect(10, 20, 30, 60), Rect(500, 0, 40, 40), Rect(10, 80, 30, 20)},
                     2}),
    [](const ::testing::TestParamInfo<ScanLineCase>& info) { return "case" + std::to_string(info.index); });

// Grants at most 16 rows for a request, as a small partial buffer would, which forces the
// application to split taller areas.
class SlicingHAL : public TestHAL {
public:
    using TestHAL::TestHAL;
    uint16_t configurePartialFrameBuffer(int16_t x, int16_t y, uint16_t width, uint16_t height) override
    {
        TestHAL::configurePartialFrameBuffer(x, y, width, height);
        return height < 16 ? height : 16;
    }
};

// The 40 rows from 100 are asked for piece by piece: 16 at 100, 16 at 116 and the remaining 8 at
// 132. The start of each slice must follow from the height granted, not the height requested.
TEST(ApplicationPartialTest, PartialFrameBufferPaintsSlices)
{
    SoftwareDMA dma;
    RecordingLCD lcd;
    ScriptedTouchController touch;
    SlicingHAL hal(dma, lcd, touch);
    CoreTestApplication app;
    RecordingScreen screen;
    app.setScreen(&screen);
    ASSERT_TRUE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER));

    app.cacheDrawOperations(true);
    app.invalidateArea(Rect(10, 100, 50, 40));
    app.cacheDrawOperations(false);
    EXPECT_EQ(screen.drawn,
              (std::vector<Rect>{Rect(10, 100, 50, 16), Rect(10, 116, 50, 16), Rect(10, 132, 50, 8)}));
}

// While a transition runs it takes the ticks alone, and neither the screen nor the timer widgets
// get one. The first tick after it finishes tears it down, tells the screen with afterTransition,
// and then reaches the screen and the widgets in that same call.
TEST_F(ApplicationTest, TicksGoToTheTransitionUntilItIsDone)
{
    struct Ticker : Widget {
        void draw(const Rect&) override {}
        Rect getSolidRect() override { return Rect(); }
        void handleTickEvent() override { ++ticks; }
        int ticks = 0;
    } widget;
    app.registerTimerWidget(&widget);

    CountingTransition transition;
    app.setTransition(&transition);
    app.handleTickEvent();
    app.handleTickEvent();
    EXPECT_EQ(transition.ticks, 2);
    EXPECT_EQ(widget.ticks, 0);
    EXPECT_TRUE(screen.log.empty());

    transition.finish();
    app.handleTickEvent();
    EXPECT_EQ(screen.log, (std::vector<std::string>{"afterTransition", "screenTick"}));
    EXPECT_EQ(transition.tearDowns, 1);
    EXPECT_EQ(widget.ticks, 1);

    app.handleTickEvent();
    EXPECT_EQ(transition.tearDowns, 1) << "handled once per transition";
    // The third entry is the ordinary screen tick; afterTransition must not come a second time.
    EXPECT_EQ(screen.log.size(), 3u);
    EXPECT_EQ(widget.ticks, 2);
}

TEST_F(ApplicationTest, TimerWidgetsTickUntilUnregistered)
{
    struct Ticker : Widget {
        void draw(const Rect&) override {}
        Rect getSolidRect() override { return Rect(); }
        void handleTickEvent() override { ++ticks; }
        int ticks = 0;
    };
    Ticker a, b, c;
    app.registerTimerWidget(&a);
    app.registerTimerWidget(&b);
    app.registerTimerWidget(&c);
    // A second registration raises the widget's own count to 2 but adds no entry, so there are
    // still three widgets and b is ticked once per tick.
    app.registerTimerWidget(&b);
    EXPECT_EQ(app.getNumberOfRegisteredTimerWidgets(), 3);
    EXPECT_EQ(app.getTimerWidgetCountForDrawable(&b), 2);

    app.handleTickEvent();
    app.unregisterTimerWidget(&a);
    app.handleTickEvent();
    EXPECT_EQ(a.ticks, 1);
    EXPECT_EQ(b.ticks, 2);
    EXPECT_EQ(c.ticks, 2);
    EXPECT_EQ(app.getNumberOfRegisteredTimerWidgets(), 2);
    EXPECT_EQ(app.getTimerWidgetCountForDrawable(&a), 0);

    // Drops b entirely although it was registered twice.
    app.clearAllTimerWidgets();
    app.handleTickEvent();
    EXPECT_EQ(b.ticks, 2);

    // One widget more than there is room for. The list is filled to the brim first, so only the
    // last registration can trip the assertion.
    std::vector<Ticker> many(Application::MAX_TIMER_WIDGETS + 1);
    for (size_t i = 0; i < Application::MAX_TIMER_WIDGETS; ++i) {
        app.registerTimerWidget(&many[i]);
    }
    EXPECT_GUI_ASSERT(app.registerTimerWidget(&many.back()), "Vector capacity exceeded");
    // The widgets live in a local vector, while the application would still hold their addresses
    // after the test.
    app.clearAllTimerWidgets();
}

// A switch tears down the old screen, sets up the new one, makes it current and paints it in full
// straight away. A null screen is stopped by an assertion.
TEST_F(ApplicationTest, SwitchScreen)
{
    EXPECT_GUI_ASSERT(app.switchScreen(nullptr), "newScreen");

    RecordingScreen next;
    app.switchScreen(&next);
    EXPECT_EQ(screen.log, (std::vector<std::string>{"tearDownScreen"}));
    EXPECT_EQ(next.log, (std::vector<std::string>{"setupScreen"}));
    EXPECT_EQ(Application::getCurrentScreen(), &next);
    EXPECT_EQ(next.drawn, (std::vector<Rect>{Rect(0, 0, 1024, 600)}));
    // next is local, so the fixture's screen is put back before the application is left pointing
    // at a destroyed object.
    app.setScreen(&screen);
}

// The press at x 12 arrives, while the release at 56 comes after the screen was taken away and
// must vanish without a crash. Setting the screen to null also drops the pointer to the local
// target.
TEST_F(ApplicationTest, EventsReachTheScreenOnlyWhenOneExists)
{
    struct EventScreen : RecordingScreen {
        void handleClickEvent(const ClickEvent& e) override { clicks.push_back(e.getX()); }
        std::vector<int> clicks;
    } target;
    app.setScreen(&target);
    app.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 12, 34, 0));
    app.setScreen(nullptr);
    app.handleClickEvent(ClickEvent(ClickEvent::RELEASED, 56, 78, 0));
    EXPECT_EQ(target.clicks, (std::vector<int>{12}));
}

} // namespace
} // namespace gui::testing
