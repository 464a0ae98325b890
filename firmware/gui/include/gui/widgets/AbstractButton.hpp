#pragma once
#include "gui/core/Types.hpp"
#include "gui/mvp/Callback.hpp"
#include "gui/tree/Widget.hpp"

namespace gui {

// The touchable base of push buttons: tracks the pressed state, repaints on changes and runs the action
// when a press ends with the finger lifted on the button.
class AbstractButton : public Widget {
public:
    AbstractButton() : Widget(), action(nullptr), pressed(false) { setTouchable(true); }
    ~AbstractButton() override {}

    void handleClickEvent(const ClickEvent& event) override;
    virtual bool getPressedState() const { return pressed; }

    // Not owned.
    void setAction(GenericCallback<const AbstractButton&>& callback) { action = &callback; }

protected:
    GenericCallback<const AbstractButton&>* action;
    bool pressed;
};

} // namespace gui
