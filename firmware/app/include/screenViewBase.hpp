#pragma once
#include "gui/mvp/View.hpp"
#include "gui/widgets/Box.hpp"
#include "gui/widgets/Button.hpp"
#include "gui/widgets/Slider.hpp"
#include "gui/widgets/TextArea.hpp"

class FrontendApplication;
class screenPresenter;

// The main screen's layout: background, one line of text, a slider and a button.
class screenViewBase : public gui::View<screenPresenter> {
public:
    screenViewBase();
    ~screenViewBase() override {}

    void setupScreen() override;

protected:
    FrontendApplication& application();

    gui::Box box1;
    gui::TextArea textArea2;
    gui::Slider slider1;
    gui::Button button1;
};
