#pragma once
// The whole application in the host harness, with the widgets of the main screen picked from its root
// container in their list order.
#include <gtest/gtest.h>

#include "FrontendApplication.hpp"
#include "AppHarness.hpp"
#include "gui/tree/Screen.hpp"
#include "gui/widgets/Box.hpp"
#include "gui/widgets/Button.hpp"
#include "gui/widgets/Slider.hpp"
#include "gui/widgets/TextArea.hpp"
#include "screenView.hpp"

namespace apptest {

constexpr uint16_t BACKGROUND = 0x6219;

class AppTest : public ::testing::Test {
protected:
    // Runs the first frame and finds the widgets.
    void start()
    {
        h.frame();
        ASSERT_NE(h.view(), nullptr);
        gui::Drawable* d = h.view()->getRootContainer().getFirstChild();
        box = static_cast<gui::Box*>(d);
        ASSERT_NE(d = d->getNextSibling(), nullptr);
        text = static_cast<gui::TextArea*>(d);
        ASSERT_NE(d = d->getNextSibling(), nullptr);
        slider = static_cast<gui::Slider*>(d);
        ASSERT_NE(d = d->getNextSibling(), nullptr);
        button = static_cast<gui::Button*>(d);
        EXPECT_EQ(d->getNextSibling(), nullptr);
    }

    gui::Drawable* focus() const { return h.view()->getFocus(); }

    harness::Harness h;
    gui::Box* box = nullptr;
    gui::TextArea* text = nullptr;
    gui::Slider* slider = nullptr;
    gui::Button* button = nullptr;
};

} // namespace apptest
