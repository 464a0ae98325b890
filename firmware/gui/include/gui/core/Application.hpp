/*
 * Declares the listener that stands between the frame loop and the current screen. Input, ticks
 * and pending transitions arrive through the overridden handlers, while drawing goes through the
 * virtual redraw and draw operations. The current screen, the transition and the application
 * itself are static pointers, shared by all code that asks for them.
 */
#pragma once
#include <cstdint>

#include "gui/core/Types.hpp"

namespace gui {

class Drawable;
class Screen;
class Transition;

// The GUI's central object: receives the frame's tick and events, forwards them to the current screen and
// collects the areas invalidated during a frame, painting them once at its end.
class Application : public UIEventListener {
public:
    static constexpr uint16_t MAX_TIMER_WIDGETS = 32;
    static constexpr uint16_t TICK_INTERVAL_MS = 10;

    static Application* getInstance() { return instance; }
    static Screen* getCurrentScreen() { return currentScreen; }

    void handleClickEvent(const ClickEvent& event) override;
    void handleDragEvent(const DragEvent& event) override;
    void handleGestureEvent(const GestureEvent& event) override;
    void handleKeyEvent(uint8_t c) override;
    void handleTickEvent() override;
    void handlePendingScreenTransition() override;
    ~Application() override;

    virtual void switchScreen(Screen* newScreen);
    virtual void appSwitchScreen(uint8_t screenId);
    virtual void requestRedraw();
    // The rectangle is a non-const reference, so the caller's copy may be changed;
    // invalidateArea() takes its own copy.
    virtual void requestRedraw(Rect& rect);
    virtual void draw();
    virtual void draw(Rect& rect);
    virtual void cacheDrawOperations(bool enableCache);

    void invalidateArea(Rect area);
    void clearAllTimerWidgets();

    void registerTimerWidget(Drawable* w);
    void unregisterTimerWidget(const Drawable* w);
    uint16_t getNumberOfRegisteredTimerWidgets() const;
    uint16_t getTimerWidgetCountForDrawable(const Drawable* w) const;

    // This is a reference to the live list and not a snapshot, so copy it if it must outlast
    // further changes.
    const Vector<Rect, 8>& getCachedDirtyAreas() const { return cachedDirtyAreas; }
    bool isDrawCacheEnabled() const { return drawCacheEnabled; }

protected:
    Application();

    Vector<Drawable*, MAX_TIMER_WIDGETS> timerWidgets;
    // Sized by the same constant as timerWidgets; each count is one byte and cannot exceed 255.
    uint8_t timerWidgetCounter[MAX_TIMER_WIDGETS];
    // The capacity of 8 is part of the type that the paint helpers accept, so change it in all
    // those places together.
    Vector<Rect, 8> cachedDirtyAreas;
    Vector<Rect, 8> lastRects;
    Rect redraw;
    bool drawCacheEnabled;
    bool transitionHandled;

    static Screen* currentScreen;
    static Transition* currentTransition;
    static Application* instance;

private:
    void drawCachedAreas();
    void paintChasingScanLine(const Vector<Rect, 8>& areas);
    void paintPartialFrameBuffer(const Vector<Rect, 8>& areas);
};

} // namespace gui
