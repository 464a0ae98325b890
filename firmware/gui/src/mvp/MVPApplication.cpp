/*
 * Replaces one screen and presenter by another between ticks. A stored callback is run from
 * handlePendingScreenTransition(), which HAL::tick() calls just before the tick event;
 * prepareTransition() takes down the old objects and finalizeTransition() starts the new ones.
 */
#include "gui/mvp/MVPApplication.hpp"

namespace gui {

MVPApplication::MVPApplication() : Application(), currentPresenter(nullptr), pendingScreenTransitionCallback(nullptr)
{
    instance = this;
}

void MVPApplication::handlePendingScreenTransition() { evaluatePendingScreenTransition(); }

void MVPApplication::evaluatePendingScreenTransition()
{
    if (pendingScreenTransitionCallback != nullptr && pendingScreenTransitionCallback->isValid()) {
        pendingScreenTransitionCallback->execute();
        pendingScreenTransitionCallback = nullptr;
    }
}

namespace mvp_detail {

// tearDownScreen() and deactivate() both come before either object's destructor, as each may still
// use the other. Destructors are called explicitly, so the memory itself is not released here.
void prepareTransition(Screen** currentScreen, Presenter** currentPresenter, Transition** currentTrans)
{
    Application::getInstance()->clearAllTimerWidgets();
    if (*currentTrans != nullptr) {
        (*currentTrans)->tearDown();
        (*currentTrans)->~Transition();
    }
    if (*currentScreen != nullptr) {
        (*currentScreen)->tearDownScreen();
    }
    if (*currentPresenter != nullptr) {
        (*currentPresenter)->deactivate();
    }
    if (*currentScreen != nullptr) {
        (*currentScreen)->~Screen();
    }
    if (*currentPresenter != nullptr) {
        (*currentPresenter)->~Presenter();
    }
}

// The screen is set up before activate(), so the presenter starts with a finished screen.
void finalizeTransition(Screen* newScreen, Presenter* newPresenter, Transition* newTransition)
{
    newScreen->setupScreen();
    newPresenter->activate();
    newScreen->bindTransition(*newTransition);
    newTransition->init();
    Application::getInstance()->draw();
}

} // namespace mvp_detail

} // namespace gui
