#pragma once
#include "FrontendApplication.hpp"
#include "FrontendHeapBase.hpp"
#include "Model.hpp"
#include "gui/common/NoDestroy.hpp"
#include "gui/mvp/Partition.hpp"
#include "gui/mvp/Transition.hpp"
#include "gui/mvp/TypeList.hpp"
#include "screenPresenter.hpp"
#include "screenView.hpp"

// The one static object owning the application, the model and the blocks the current view, presenter
// and transition are built in. Each block is sized from the largest type of its list.
class FrontendHeap : public FrontendHeapBase {
public:
    using ViewTypes = gui::meta::TypeList<screenView, gui::meta::Nil>;
    using PresenterTypes = gui::meta::TypeList<screenPresenter, gui::meta::Nil>;
    using TransitionTypes = gui::meta::TypeList<gui::NoTransition, gui::meta::Nil>;

    // Built on the first call, after the asset tables are registered and before the HAL is initialised.
    static FrontendHeap& getInstance();

    gui::Partition<PresenterTypes, 1> presenters;
    gui::Partition<ViewTypes, 1> views;
    gui::Partition<TransitionTypes, 1> transitions;
    Model model;
    FrontendApplication app;

protected:
    // Protected so that host tests can build a fresh heap per test through a derived class.
    FrontendHeap();

private:
    friend class gui::NoDestroy<FrontendHeap>; // getInstance's storage builds it
};
