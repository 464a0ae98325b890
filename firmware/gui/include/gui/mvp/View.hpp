#pragma once
#include "gui/tree/Screen.hpp"

namespace gui {

// A screen paired with its presenter.
template <class T>
class View : public Screen {
public:
    View() : Screen(), presenter(nullptr) {}

    void bind(T& newPresenter) { presenter = &newPresenter; }

protected:
    T* presenter;
};

} // namespace gui
