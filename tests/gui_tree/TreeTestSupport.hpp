#pragma once
// Small drawables and an application double shared by the tree and screen tests.
#include <string>
#include <vector>

#include "gui/mvp/MVPApplication.hpp"
#include "gui/tree/Container.hpp"
#include "gui/tree/Widget.hpp"

namespace treetest {

inline std::string str(const gui::Rect& r)
{
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height) + ")";
}

// Records every repaint request that reaches the root instead of painting.
class RecordingApp : public gui::MVPApplication {
public:
    void draw(gui::Rect& rect) override { requests.push_back(str(rect)); }
    using gui::Application::draw;
    std::vector<std::string> requests;
};

// A leaf that logs its draw calls ("name(x,y,w,h)" in its own coordinates) and events.
class LogWidget : public gui::Widget {
public:
    explicit LogWidget(std::vector<std::string>* sharedLog = nullptr, std::string n = "w")
        : log(sharedLog), name(std::move(n))
    {
    }

    void draw(const gui::Rect& area) override
    {
        if (log != nullptr) {
            log->push_back(name + str(area));
        }
    }
    gui::Rect getSolidRect() override { return solid; }

    void handleClickEvent(const gui::ClickEvent& e) override
    {
        static const char* const names[] = {"PRESSED", "RELEASED", "CANCEL"};
        events.push_back(std::string(names[e.getType()]) + " " + std::to_string(e.getX()) + "," +
                         std::to_string(e.getY()) + " f" + std::to_string(e.getForce()));
    }
    void handleDragEvent(const gui::DragEvent& e) override
    {
        events.push_back("DRAG " + std::to_string(e.getOldX()) + "," + std::to_string(e.getOldY()) + "->" +
                         std::to_string(e.getNewX()) + "," + std::to_string(e.getNewY()));
    }
    void handleGestureEvent(const gui::GestureEvent& e) override
    {
        events.push_back("SWIPE " + std::to_string(e.getType()) + " v" + std::to_string(e.getVelocity()) + " " +
                         std::to_string(e.getX()) + "," + std::to_string(e.getY()));
    }

    // Breaks the parent link only, as a corrupted tree would.
    void forgetParent() { parent = nullptr; }

    gui::Rect solid;
    std::vector<std::string>* log;
    std::string name;
    std::vector<std::string> events;
};

} // namespace treetest
