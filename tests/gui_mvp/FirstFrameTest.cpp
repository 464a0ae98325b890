/*
 * Runs a miniature MVP application through its screen transitions and compares the exact order of
 * steps with a log. The model, view, presenter, transition and backdrop write a line to the shared
 * event list whenever one of their logged hooks runs. The heap queues the first transition as a
 * callback when it is constructed; the next frame executes it and builds the objects in the
 * partitions. The frame after that hands control from the transition to the view. Tests clear the
 * list between phases, so each comparison covers one phase.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLCD.hpp"
#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestAssert.hpp"
#include "TestHAL.hpp"
#include "gui/mvp/MVPApplication.hpp"
#include "gui/mvp/View.hpp"
#include "gui/tree/Widget.hpp"

namespace {

using gui::meta::Nil;
using gui::meta::TypeList;
using Lines = std::vector<std::string>;

// Global, so it outlives a single test; the fixture empties it before each one.
Lines events;
void note(const std::string& s) { events.push_back(s); }

// Declared ahead because the model and its listener point at each other. Both hold plain pointers
// and neither owns the other.
class Model;

class ModelListener {
public:
    virtual ~ModelListener() = default;
    void bind(Model* m) { model = m; }
    Model* model = nullptr;
};

class Model {
public:
    void bind(ModelListener* l) { modelListener = l; }
    void tick() { note("model tick"); }
    ModelListener* modelListener = nullptr;
};

// Fills the whole 320 by 240 view and reports itself as solid, so one full repaint shows up as a
// single draw line. Its touch handlers log the coordinates they receive, which lets a test follow
// a finger from the driver to the widget.
class Backdrop : public gui::Widget {
public:
    void draw(const gui::Rect& r) override
    {
        note("draw " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
             std::to_string(r.height));
    }
    gui::Rect getSolidRect() override { return gui::Rect(0, 0, getWidth(), getHeight()); }
    void handleClickEvent(const gui::ClickEvent& e) override
    {
        note("click " + std::to_string(e.getType()) + " " + std::to_string(e.getX()) + "," + std::to_string(e.getY()));
    }
    void handleDragEvent(const gui::DragEvent& e) override
    {
        note("drag " + std::to_string(e.getOldX()) + "," + std::to_string(e.getOldY()) + "->" +
             std::to_string(e.getNewX()) + "," + std::to_string(e.getNewY()));
    }
    void handleGestureEvent(const gui::GestureEvent& e) override
    {
        note("swipe " + std::to_string(e.getType()) + " v" + std::to_string(e.getVelocity()));
    }
};

// The view's base class takes the presenter type as a template argument while the presenter keeps
// a reference to the view, so one of them has to be declared first.
class Presenter;

class View : public gui::View<Presenter> {
public:
    View()
    {
        note("view ctor");
        backdrop.setPosition(0, 0, 320, 240);
        backdrop.setTouchable(true);
        add(backdrop);
    }
    ~View() override { note("view dtor"); }
    void setupScreen() override { note("view setupScreen"); }
    void afterTransition() override { note("view afterTransition"); }
    void tearDownScreen() override { note("view tearDownScreen"); }
    void handleTickEvent() override { note("view tick"); }
    // Opens the base class's pointer to the tests, which check that makeTransition has bound it.
    Presenter* boundPresenter() const { return presenter; }

    Backdrop backdrop;
};

class Presenter : public gui::Presenter, public ModelListener {
public:
    // Needs a finished view to refer to, which is why the view is constructed first.
    explicit Presenter(View& v) : view(v) { note("presenter ctor"); }
    ~Presenter() override { note("presenter dtor"); }
    void activate() override { note("presenter activate"); }
    void deactivate() override { note("presenter deactivate"); }
    View& view;
};

// Logs each hook. The tick and the container are passed on to the base class as well, since that
// is where the real work of the transition happens.
class Transition : public gui::NoTransition {
public:
    Transition() { note("transition ctor"); }
    ~Transition() override { note("transition dtor"); }
    void handleTickEvent() override
    {
        note("transition tick");
        gui::NoTransition::handleTickEvent();
    }
    void tearDown() override { note("transition tearDown"); }
    void init() override { note("transition init"); }
    void setScreenContainer(gui::Container& c) override
    {
        note("transition container");
        gui::NoTransition::setScreenContainer(c);
        // Kept so that a test can compare it with the view's root container.
        container = &c;
    }
    gui::Container* container = nullptr;
};

class App : public gui::MVPApplication {
public:
    App(Model& m, gui::MVPHeap& h) : model(m), heap(h) {}

    // Requests the transition without running it. The callback is stored in a member because the
    // pending pointer refers to it until a later frame executes it; a local would be gone by then.
    void gotoStartScreen()
    {
        transitionCallback = gui::Callback<App>(this, &App::gotoStartScreenImpl);
        pendingScreenTransitionCallback = &transitionCallback;
    }
    void gotoStartScreenImpl()
    {
        // Gets the addresses of the current screen, presenter and transition pointers, so it can
        // take down the old objects and then store the new ones.
        gui::makeTransition<View, Presenter, Transition, Model>(&currentScreen, &currentPresenter, heap,
                                                                  &currentTransition, &model);
    }
    void handleTickEvent() override
    {
        // The model ticks ahead of the base class, so it has its turn before the view or the
        // transition in every frame.
        model.tick();
        gui::Application::handleTickEvent();
    }
    void setPending(gui::GenericCallback<>* cb) { pendingScreenTransitionCallback = cb; }
    gui::GenericCallback<>* pending() const { return pendingScreenTransitionCallback; }
    gui::Presenter* presenterNow() const { return currentPresenter; }

    // One frame as the HAL frame loop runs it, without touch.
    void frame()
    {
        // While caching is on, redraws are collected; switching it off at the end paints them.
        // That is why the draw line comes last in the first frame.
        cacheDrawOperations(true);
        // Comes before the tick, so a screen built in this frame is already there for the tick and
        // the drawing that follow.
        handlePendingScreenTransition();
        handleTickEvent();
        cacheDrawOperations(false);
    }

    gui::Callback<App> transitionCallback;
    Model& model;
    gui::MVPHeap& heap;
};

// The frontend heap of this test application: the partitions, the model and the application.
struct Heap : gui::MVPHeap {
    // The base class is constructed before the members, so at that point it receives references to
    // objects that do not exist yet and must not use them. The body runs after all members are
    // built, which makes the call on the application valid.
    Heap() : gui::MVPHeap(presenters, views, transitions, app) { app.gotoStartScreen(); }

    // One block per kind: a new view, presenter or transition goes where the old one was, so the
    // old one must be destroyed first.
    gui::Partition<TypeList<Presenter, Nil>, 1> presenters;
    gui::Partition<TypeList<View, Nil>, 1> views;
    gui::Partition<TypeList<Transition, Nil>, 1> transitions;
    Model model;
    // Declared after the model because it is constructed with a reference to it, and so destroyed
    // before it.
    App app{model, *this};
};

class FirstFrame : public ::testing::Test {
protected:
    // The members are already constructed when this body runs, so lines logged while building the
    // heap are dropped along with those of the previous test.
    FirstFrame() { events.clear(); }

    gui::testing::SoftwareDMA dma;
    gui::testing::RecordingLCD lcd;
    gui::testing::ScriptedTouchController touch;
    gui::testing::TestHAL hal{dma, lcd, touch, 320, 240};
    // Declared after the HAL, so the application is built later and destroyed earlier than the
    // HAL.
    Heap heap;
};

TEST_F(FirstFrame, ScreenIsBuiltInTheFirstFrameAndHandedOverInTheSecond)
{
    EXPECT_EQ(gui::Application::getInstance(), &heap.app);
    EXPECT_EQ(gui::Application::getCurrentScreen(), nullptr);
    EXPECT_EQ(heap.app.pending(), &heap.app.transitionCallback);
    EXPECT_TRUE(events.empty());

    heap.app.frame();
    // In the building frame the tick goes to the transition and not yet to the view.
    EXPECT_EQ(events, (Lines{"transition ctor", "view ctor", "presenter ctor", "view setupScreen",
                             "presenter activate", "transition container", "transition init", "model tick",
                             "transition tick", "draw 0,0,320,240"}));
    EXPECT_EQ(heap.app.pending(), nullptr);

    auto* view = static_cast<View*>(gui::Application::getCurrentScreen());
    ASSERT_EQ(static_cast<void*>(view), heap.views.element(0));
    auto* presenter = static_cast<Presenter*>(heap.app.presenterNow());
    ASSERT_EQ(static_cast<void*>(presenter), heap.presenters.element(0));
    EXPECT_EQ(view->boundPresenter(), presenter);
    EXPECT_EQ(&presenter->view, view);
    // The presenter has two base classes, and its listener part may lie at a different address
    // than the object itself, hence the cast before comparing.
    EXPECT_EQ(heap.model.modelListener, static_cast<ModelListener*>(presenter));
    EXPECT_EQ(presenter->model, &heap.model);
    auto* transition = static_cast<Transition*>(heap.transitions.element(0));
    EXPECT_EQ(transition->container, &view->getRootContainer());
    EXPECT_TRUE(transition->isDone());
    EXPECT_EQ(heap.views.getAllocationCount(), 0); // block 0 is used directly

    events.clear();
    heap.app.frame();
    // The transition reported done in the first frame, so this tick closes it and, in the same
    // pass, gives the view its first tick.
    EXPECT_EQ(events, (Lines{"model tick", "view afterTransition", "transition tearDown", "view tick"}));

    events.clear();
    heap.app.frame();
    EXPECT_EQ(events, (Lines{"model tick", "view tick"}));
}

TEST_F(FirstFrame, NextTransitionTearsDownInPlaceBeforeBuilding)
{
    heap.app.frame();
    heap.app.frame();
    gui::Widget* ticking = &static_cast<View*>(gui::Application::getCurrentScreen())->backdrop;
    // The backdrop lives inside the view that is about to be destroyed. If it stayed registered,
    // the next tick would call a dead object, so the transition has to empty the list.
    heap.app.registerTimerWidget(ticking);
    ASSERT_EQ(heap.app.getNumberOfRegisteredTimerWidgets(), 1);

    events.clear();
    heap.app.gotoStartScreen();
    heap.app.handlePendingScreenTransition();
    // The hooks tearDownScreen and deactivate run while both the view and the presenter still
    // exist; the destructors follow. Construction starts only when all three blocks are free,
    // because the new objects occupy the same memory.
    EXPECT_EQ(events, (Lines{"transition tearDown", "transition dtor", "view tearDownScreen", "presenter deactivate",
                             "view dtor", "presenter dtor", "transition ctor", "view ctor", "presenter ctor",
                             "view setupScreen", "presenter activate", "transition container", "transition init",
                             "draw 0,0,320,240"})); // outside a frame the redraw paints at once
    EXPECT_EQ(heap.app.getNumberOfRegisteredTimerWidgets(), 0);
    EXPECT_EQ(static_cast<void*>(gui::Application::getCurrentScreen()), heap.views.element(0));
}

// A default-constructed callback has neither object nor function. The frame leaves it pending
// without executing it, and the model still ticks although there is no screen.
TEST_F(FirstFrame, InvalidPendingCallbackStaysPending)
{
    gui::Callback<App> empty;
    heap.app.setPending(&empty);
    heap.app.frame();
    EXPECT_EQ(heap.app.pending(), &empty);
    EXPECT_EQ(gui::Application::getCurrentScreen(), nullptr);
    EXPECT_EQ(events, (Lines{"model tick"}));
}

TEST_F(FirstFrame, TouchReachesTheViewThroughTheFrameLoop)
{
    using gui::testing::fingerAt;
    using gui::testing::noFinger;
    hal.initialize();
    hal.registerEventListener(heap.app);
    // One sample per frame. The first has no finger, because that frame builds the screen and
    // nothing should be touched yet.
    touch.script({noFinger(), fingerAt(50, 40), fingerAt(60, 40), noFinger()});
    hal.runFrame();
    ASSERT_NE(gui::Application::getCurrentScreen(), nullptr);
    events.clear();
    for (int i = 0; i < 3; ++i) {
        hal.runFrame();
    }
    // Touch is handled after the tick. The press at (50, 40) gives a click, the move to (60, 40) a
    // drag, and the lift a swipe with velocity 60 - 50 = 10, then a release at the last known
    // position.
    EXPECT_EQ(events, (Lines{"model tick", "view afterTransition", "transition tearDown", "view tick", "click 0 50,40",
                             "model tick", "view tick", "drag 50,40->60,40", "model tick", "view tick",
                             "swipe 0 v10", "click 1 60,40"}));
}

// A block too small for its type stops the transition before anything is torn down.
template <int N>
struct TooSmall {
    char b[N];
};

// Each row swaps one partition for one with 4-byte blocks, and the assertion text tells which of
// the three size checks stopped the transition.
TEST_F(FirstFrame, BlockSizeAssertions)
{
    heap.app.frame();
    gui::Partition<TypeList<TooSmall<4>, Nil>, 1> tiny;
    struct Case {
        gui::AbstractPartition& presenters;
        gui::AbstractPartition& views;
        gui::AbstractPartition& transitions;
        const char* condition;
    } cases[] = {
        {heap.presenters, tiny, heap.transitions,
         "sizeof(ScreenType) <= heap.screenStorage.element_size() && \"View allocation error: Check that all views "
         "are added to FrontendHeap::ViewTypes\""},
        {tiny, heap.views, heap.transitions,
         "sizeof(PresenterType) <= heap.presenterStorage.element_size() && \"Presenter allocation error: Check "
         "that all presenters are added to FrontendHeap::PresenterTypes\""},
        {heap.presenters, heap.views, tiny,
         "sizeof(TransType) <= heap.transitionStorage.element_size() && \"Transition allocation error: Check that "
         "all transitions are added to FrontendHeap::TransitionTypes\""},
    };
    for (const Case& c : cases) {
        gui::MVPHeap bad(c.presenters, c.views, c.transitions, heap.app);
        // Copies of the application's pointers, so the attempt works on locals and leaves the
        // application's own state alone.
        gui::Screen* screen = gui::Application::getCurrentScreen();
        gui::Presenter* presenter = heap.app.presenterNow();
        gui::Transition* transition = static_cast<Transition*>(heap.transitions.element(0));
        events.clear();
        // The extra parentheses keep the commas of the template arguments from splitting the
        // macro's arguments.
        EXPECT_GUI_ASSERT((gui::makeTransition<View, Presenter, Transition, Model>(&screen, &presenter, bad,
                                                                                  &transition, &heap.model)),
                          c.condition);
        // An empty log proves that the sizes are checked before the first tear-down step, so the
        // old screen survives a failed transition.
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(screen, gui::Application::getCurrentScreen());
    }
}

} // namespace
