#pragma once
#include "gui/mvp/Callback.hpp"
#include "gui/mvp/MVPApplication.hpp"

class FrontendHeap;
class Model;

// The screen changes this application knows. A change only records the callback; the frame loop runs
// it at the start of the next frame's tick.
class FrontendApplicationBase : public gui::MVPApplication {
public:
    FrontendApplicationBase(Model& m, FrontendHeap& heap);
    ~FrontendApplicationBase() override {}

    void gotoscreenScreenNoTransition();

protected:
    void gotoscreenScreenNoTransitionImpl();

    gui::Callback<FrontendApplicationBase> transitionCallback;
    FrontendHeap& frontendHeap;
    Model& model;
};
