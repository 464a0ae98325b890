#pragma once
#include <cstdint>

#include "gui/core/Types.hpp"
#include "gui/tree/Container.hpp"

namespace gui {

class Transition;

// One full-display page: owns the root container, repaints areas with occlusion culling and routes a
// touch to the drawable that received its press.
class Screen {
public:
    Screen();
    virtual ~Screen();

    // Repaints `rect` (display coordinates), clipped to the root container.
    virtual void draw(Rect& rect);
    virtual void setupScreen();
    virtual void afterTransition();
    virtual void tearDownScreen();
    virtual void handleClickEvent(const ClickEvent& event);
    virtual void handleDragEvent(const DragEvent& event);
    virtual void handleGestureEvent(const GestureEvent& event);
    virtual void handleTickEvent();
    virtual void handleKeyEvent(uint8_t key);

    // Whole display.
    void draw();
    // Occlusion-culled repaint of `area`.
    void startSMOC(const Rect& area);
    // Paints `invalidatedArea` from draw-chain element `widgetToDraw` downwards.
    void JSMOC(const Rect& invalidatedArea, Drawable* widgetToDraw);
    void bindTransition(Transition& trans);
    void add(Drawable& d);
    void remove(Drawable& d);

    Container& getRootContainer() { return container; }
    bool usingSMOC() const { return useSMOC; }
    void useSMOCDrawing(bool enabled) { useSMOC = enabled; }
    Drawable* getFocus() const { return focus; }

protected:
    Container container;
    Drawable* focus;
    int16_t fingerAdjustmentX;
    int16_t fingerAdjustmentY;
    bool useSMOC;

private:
    void selectFocusBySearch(int16_t x, int16_t y, uint8_t fingerSize);
    void deliverClick(const ClickEvent& event);
};

} // namespace gui
