/*
 * Routes input and ticks to the current screen and decides which parts of the display are
 * repainted, and when. cacheDrawOperations(true) opens a frame, during which draw and
 * invalidateArea only collect rectangles in cachedDirtyAreas. cacheDrawOperations(false) closes it
 * and paints them in the way that suits the HAL's refresh strategy, with each piece going back
 * through draw to the screen and the frame buffer flush. A tick goes either to a running
 * transition or to the timer widgets and then the screen. The screen, transition and instance
 * pointers are static, so they outlive an application object.
 */
#include "gui/core/Application.hpp"

#include "gui/common/Assert.hpp"
#include "gui/core/DisplayTransformation.hpp"
#include "gui/core/HAL.hpp"
#include "gui/mvp/Transition.hpp"
#include "gui/tree/Drawable.hpp"
#include "gui/tree/Screen.hpp"

namespace gui {

Screen* Application::currentScreen = nullptr;
Transition* Application::currentTransition = nullptr;
Application* Application::instance = nullptr;

namespace {
Rect displayRect()
{
    return Rect(0, 0, static_cast<int16_t>(HAL::DISPLAY_WIDTH), static_cast<int16_t>(HAL::DISPLAY_HEIGHT));
}

int64_t area64(const Rect& r)
{
    return static_cast<int64_t>(r.width) * r.height;
}
} // namespace

// Resets the static pointers, since values from an earlier application would otherwise still be
// seen. instance is left null here and not set to this object.
Application::Application()
    : timerWidgets(),
      timerWidgetCounter(),
      cachedDirtyAreas(),
      lastRects(),
      redraw(),
      drawCacheEnabled(false),
      transitionHandled(false)
{
    instance = nullptr;
    currentScreen = nullptr;
    currentTransition = nullptr;
    clearAllTimerWidgets();
}

Application::~Application()
{
    // The board's application lives for ever; tests build several in turn.
    if (instance == this) {
        instance = nullptr;
        currentScreen = nullptr;
        currentTransition = nullptr;
    }
}

void Application::handleClickEvent(const ClickEvent& event)
{
    if (currentScreen != nullptr) {
        currentScreen->handleClickEvent(event);
    }
}

void Application::handleDragEvent(const DragEvent& event)
{
    if (currentScreen != nullptr) {
        currentScreen->handleDragEvent(event);
    }
}

void Application::handleGestureEvent(const GestureEvent& event)
{
    if (currentScreen != nullptr) {
        currentScreen->handleGestureEvent(event);
    }
}

void Application::handleKeyEvent(uint8_t c)
{
    if (currentScreen != nullptr) {
        currentScreen->handleKeyEvent(c);
    }
}

void Application::handlePendingScreenTransition()
{
}

void Application::handleTickEvent()
{
    // While a transition runs it gets the tick alone: timer widgets and the screen stand still.
    // Clearing transitionHandled arms the one-time clean-up below.
    if (currentTransition != nullptr && !currentTransition->isDone()) {
        transitionHandled = false;
        currentTransition->handleTickEvent();
        return;
    }
    // Runs once per transition, on the first tick that finds it done. The same tick then goes on
    // to the timer widgets and the screen.
    if (!transitionHandled && currentTransition != nullptr) {
        if (currentScreen != nullptr) {
            currentScreen->afterTransition();
        }
        currentTransition->tearDown();
        transitionHandled = true;
    }

    // A widget's tick may (un)register timer widgets, so the size is read on every step.
    for (uint16_t i = 0; i < timerWidgets.size(); ++i) {
        // A zero count marks an entry unregistered earlier, perhaps by another widget in this very
        // pass, so it must not be ticked.
        if (timerWidgetCounter[i] != 0) {
            timerWidgets[i]->handleTickEvent();
        }
    }

    // Moves the live entries to the front in their old order, then cuts off the tail. With counts
    // 1, 0, 2 the third entry moves to index 1 and the size drops to 2. kept never passes j, so no
    // entry is overwritten before it is read.
    uint16_t kept = 0;
    for (uint16_t j = 0; j < timerWidgets.size(); ++j) {
        if (timerWidgetCounter[j] != 0) {
            timerWidgets[kept] = timerWidgets[j];
            timerWidgetCounter[kept] = timerWidgetCounter[j];
            ++kept;
        }
    }
    while (timerWidgets.size() > kept) {
        timerWidgets.quickRemoveAt(static_cast<uint16_t>(timerWidgets.size() - 1));
    }

    if (currentScreen != nullptr) {
        currentScreen->handleTickEvent();
    }
}

void Application::switchScreen(Screen* newScreen)
{
    GUI_ASSERT(newScreen);
    // Dropped before the new screen is set up, so that widgets registering in setupScreen stay in
    // the list while those of the old screen get no more ticks.
    timerWidgets.clear();
    if (currentScreen != nullptr) {
        currentScreen->tearDownScreen();
    }
    currentScreen = newScreen;
    newScreen->setupScreen();
    draw();
}

void Application::appSwitchScreen(uint8_t)
{
}

// Paints nothing yet: the area waits in redraw until cacheDrawOperations(false) adds it to the
// dirty list.
void Application::requestRedraw()
{
    redraw = displayRect();
}

void Application::requestRedraw(Rect& rect)
{
    redraw = rect;
}

void Application::draw()
{
    Rect r = displayRect();
    draw(r);
}

// Clips the caller's rectangle in place, so the caller sees the clipped area afterwards. With
// caching on the area is only recorded; otherwise it is painted and flushed at once. Without a
// screen nothing happens beyond the clipping.
void Application::draw(Rect& rect)
{
    rect &= displayRect();
    if (currentScreen == nullptr) {
        return;
    }
    if (drawCacheEnabled) {
        invalidateArea(rect);
        return;
    }
    currentScreen->draw(rect);
    HAL::getInstance()->flushFrameBuffer(rect);
}

// Takes the rectangle by value because it grows as it swallows recorded areas. Empty areas are
// dropped, and so is one that lies wholly inside a recorded area.
void Application::invalidateArea(Rect r)
{
    if (r.isEmpty()) {
        return;
    }
    // Runs from the end down, so that removing an entry does not disturb the lower indexes still
    // to be visited.
    for (int i = static_cast<int>(cachedDirtyAreas.size()) - 1; i >= 0; --i) {
        const uint16_t idx = static_cast<uint16_t>(i);
        const Rect c = cachedDirtyAreas[idx];
        if (c.includes(r)) {
            return;
        }
        if (r.includes(c)) {
            cachedDirtyAreas.quickRemoveAt(idx);
        } else if (c.intersect(r)) {
            cachedDirtyAreas.quickRemoveAt(idx);
            r.expandToFit(c);
        } else {
            // Two 100x10 strips one row apart have a union of 100x21: 10 * 2100 = 21000 is below
            // 11 * 2000 = 22000, so they merge. Two rows apart, the union gives 22000, which is
            // not below the limit, and they stay separate.
            Rect u = r;
            u.expandToFit(c);
            // Merge disjoint areas when the union costs less than 10 % extra. Widened so that large
            // rectangles cannot overflow the comparison.
            if (10 * area64(u) < 11 * (area64(r) + area64(c))) {
                cachedDirtyAreas.quickRemoveAt(idx);
                r = u;
            }
        }
    }
    // With no free slot left, the entry at index 7 is folded into the new area. This repaints more
    // than needed but loses no dirty pixel.
    if (cachedDirtyAreas.size() == cachedDirtyAreas.capacity) {
        r.expandToFit(cachedDirtyAreas.quickRemoveAt(7));
    }
    cachedDirtyAreas.add(r);
}

void Application::cacheDrawOperations(bool enableCache)
{
    // Must be switched off before painting below, or draw would put the areas back into the list
    // instead of painting them.
    drawCacheEnabled = enableCache;
    if (enableCache) {
        cachedDirtyAreas.clear();
        return;
    }
    if (!redraw.isEmpty()) {
        invalidateArea(redraw);
        redraw = Rect();
    }
    if (cachedDirtyAreas.isEmpty()) {
        return;
    }
    // With two buffers, the one painted now still lacks what went into the other one last time, so
    // the previous areas are painted again. The copy is taken before they are added: storing the
    // combined list in lastRects would carry old areas on from frame to frame.
    const Vector<Rect, 8> ownAreas = cachedDirtyAreas;
    for (uint16_t i = 0; i < lastRects.size(); ++i) {
        invalidateArea(lastRects[i]);
    }
    drawCachedAreas();
    if (HAL::USE_DOUBLE_BUFFERING) {
        lastRects.clear();
        for (uint16_t i = 0; i < ownAreas.size(); ++i) {
            lastRects.add(ownAreas[i]);
        }
    }
}

void Application::drawCachedAreas()
{
    // Painting may not add to the list (drawing is immediate now), but work on a copy all the same.
    const Vector<Rect, 8> areas = cachedDirtyAreas;
    switch (HAL::getInstance()->getFrameRefreshStrategy()) {
    case HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL:
        paintChasingScanLine(areas);
        break;
    case HAL::REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER:
        paintPartialFrameBuffer(areas);
        break;
    default:
        for (uint16_t i = 0; i < areas.size(); ++i) {
            Rect r = areas[i];
            if (!r.isEmpty()) {
                draw(r);
            }
        }
        break;
    }
}

void Application::paintChasingScanLine(const Vector<Rect, 8>& areas)
{
    HAL* hal = HAL::getInstance();
    int32_t maxBottom = 0;
    for (uint16_t i = 0; i < areas.size(); ++i) {
        if (areas[i].bottom() > maxBottom) {
            maxBottom = areas[i].bottom();
        }
    }
    // Never 0: a zero step would accept an empty band whenever the beam stands at drawn, and the
    // loop would spin without its delay.
    const int32_t step = HAL::DISPLAY_HEIGHT > 15 ? HAL::DISPLAY_HEIGHT / 8 : 1;
    int32_t drawn = 0;
    while (drawn < maxBottom) {
        const int32_t line = hal->getTFTCurrentLine();
        int32_t end;
        if (line >= drawn + step || line >= maxBottom) {
            end = line < maxBottom ? line : maxBottom;
        } else if (line < drawn && drawn > 0) {
            // The display has wrapped to the top and is behind everything painted so far.
            end = maxBottom;
        } else {
            // Too close behind the beam: let it move on.
            hal->taskDelay(1);
            continue;
        }
        const Rect band(0, static_cast<int16_t>(drawn), static_cast<int16_t>(HAL::DISPLAY_WIDTH),
                        static_cast<int16_t>(end - drawn));
        for (uint16_t i = 0; i < areas.size(); ++i) {
            Rect r = areas[i] & band;
            if (!r.isEmpty()) {
                draw(r);
            }
        }
        drawn = end;
    }
    hal->flushDMA();
}

// Paints each area in slices as tall as the partial buffer accepts. If 100 rows are needed and the
// HAL takes 40 at a time, the slices are 40, 40 and 20 rows.
void Application::paintPartialFrameBuffer(const Vector<Rect, 8>& areas)
{
    HAL* hal = HAL::getInstance();
    for (uint16_t i = 0; i < areas.size(); ++i) {
        Rect area = areas[i];
        // Slices are cut along the frame buffer's rows, so a rotated area is converted first. Each
        // slice is turned back below, because draw expects display coordinates.
        if (HAL::DISPLAY_ROTATION == rotate90) {
            DisplayTransformation::transformDisplayToFrameBuffer(area);
        }
        if (area.isEmpty()) {
            continue;
        }
        int16_t y = area.y;
        while (y < area.bottom()) {
            const uint16_t h = hal->configurePartialFrameBuffer(area.x, y, static_cast<uint16_t>(area.width),
                                                                static_cast<uint16_t>(area.bottom() - y));
            if (h == 0) {
                break; // the partial buffer cannot take anything: stop rather than spin
            }
            Rect slice(area.x, y, area.width, static_cast<int16_t>(h));
            if (HAL::DISPLAY_ROTATION == rotate90) {
                DisplayTransformation::transformFrameBufferToDisplay(slice);
            }
            draw(slice);
            y = static_cast<int16_t>(y + h);
        }
    }
}

void Application::clearAllTimerWidgets()
{
    timerWidgets.clear();
    for (uint16_t i = 0; i < MAX_TIMER_WIDGETS; ++i) {
        timerWidgetCounter[i] = 0;
    }
}

// Registering a widget again raises its count, which stops at 255, instead of adding a second
// entry. An entry unregistered earlier in the tick is revived this way, from 0 to 1.
void Application::registerTimerWidget(Drawable* w)
{
    for (uint16_t i = 0; i < timerWidgets.size(); ++i) {
        if (timerWidgets[i] == w) {
            if (timerWidgetCounter[i] < 255) {
                ++timerWidgetCounter[i];
            }
            return;
        }
    }
    timerWidgets.add(w);
    // Overwrites whatever count an earlier occupant left in this slot, as clearing the list alone
    // does not reset the counters.
    timerWidgetCounter[timerWidgets.size() - 1] = 1;
}

void Application::unregisterTimerWidget(const Drawable* w)
{
    // The entry stays until the next tick compacts the list, so a tick in progress is not disturbed.
    for (uint16_t i = 0; i < timerWidgets.size(); ++i) {
        if (timerWidgets[i] == w) {
            timerWidgetCounter[i] = 0;
            return;
        }
    }
}

// Counts live entries only; the list's size may include unregistered ones that await the next
// compaction.
uint16_t Application::getNumberOfRegisteredTimerWidgets() const
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < timerWidgets.size(); ++i) {
        if (timerWidgetCounter[i] != 0) {
            ++n;
        }
    }
    return n;
}

uint16_t Application::getTimerWidgetCountForDrawable(const Drawable* w) const
{
    for (uint16_t i = 0; i < timerWidgets.size(); ++i) {
        if (timerWidgets[i] == w) {
            return timerWidgetCounter[i];
        }
    }
    return 0;
}

} // namespace gui
