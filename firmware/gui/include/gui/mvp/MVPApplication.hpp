#pragma once
#include <new>

#include "gui/common/Assert.hpp"
#include "gui/core/Application.hpp"
#include "gui/mvp/Callback.hpp"
#include "gui/mvp/MVPHeap.hpp"
#include "gui/mvp/Presenter.hpp"
#include "gui/mvp/Transition.hpp"
#include "gui/tree/Screen.hpp"

namespace gui {

// An application whose screen changes are requested as callbacks and run at the next frame's tick.
class MVPApplication : public Application {
public:
    MVPApplication();
    ~MVPApplication() override {}

    void handlePendingScreenTransition() override;

    // Runs a valid pending transition once; an invalid one stays pending.
    void evaluatePendingScreenTransition();

protected:
    Presenter* currentPresenter;
    GenericCallback<>* pendingScreenTransitionCallback;
};

namespace mvp_detail {
// The old screen state is torn down before new objects are built over it in the same blocks.
void prepareTransition(Screen** currentScreen, Presenter** currentPresenter, Transition** currentTrans);
void finalizeTransition(Screen* newScreen, Presenter* newPresenter, Transition* newTransition);
} // namespace mvp_detail

// Replaces the current view, presenter and transition with new ones built in block 0 of the heap's
// partitions, binds them to each other and the model, sets the screen up and redraws the display.
template <class ScreenType, class PresenterType, class TransType, class ModelType>
PresenterType* makeTransition(Screen** currentScreen, Presenter** currentPresenter, MVPHeap& heap,
                              Transition** currentTrans, ModelType* model)
{
    GUI_ASSERT(sizeof(ScreenType) <= heap.screenStorage.element_size() && "View allocation error: Check that all views are added to FrontendHeap::ViewTypes");
    GUI_ASSERT(sizeof(PresenterType) <= heap.presenterStorage.element_size() && "Presenter allocation error: Check that all presenters are added to FrontendHeap::PresenterTypes");
    GUI_ASSERT(sizeof(TransType) <= heap.transitionStorage.element_size() && "Transition allocation error: Check that all transitions are added to FrontendHeap::TransitionTypes");

    mvp_detail::prepareTransition(currentScreen, currentPresenter, currentTrans);

    TransType* newTransition = ::new (heap.transitionStorage.element(0)) TransType;
    ScreenType* newScreen = ::new (heap.screenStorage.element(0)) ScreenType;
    PresenterType* newPresenter = ::new (heap.presenterStorage.element(0)) PresenterType(*newScreen);

    *currentTrans = newTransition;
    *currentPresenter = newPresenter;
    *currentScreen = newScreen;

    model->bind(newPresenter);
    newPresenter->bind(model);
    newScreen->bind(*newPresenter);

    mvp_detail::finalizeTransition(newScreen, newPresenter, newTransition);
    return newPresenter;
}

} // namespace gui
