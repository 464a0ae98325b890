/*
 * Prepares the display when the application is built and performs screen changes in two steps. A
 * request stores a callback and leaves its address pending; running it builds the view and
 * presenter in the frontend heap.
 */
#include "FrontendApplicationBase.hpp"

#include "FrontendHeap.hpp"
#include "gui/core/HAL.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "gui/text/Texts.hpp"
#include "screenPresenter.hpp"
#include "screenView.hpp"

FrontendApplicationBase::FrontendApplicationBase(Model& m, FrontendHeap& heap)
    : gui::MVPApplication(), transitionCallback(), frontendHeap(heap), model(m)
{
    // The HAL must exist before the application is built, since its instance is dereferenced here.
    gui::HAL::getInstance()->setDisplayOrientation(gui::ORIENTATION_LANDSCAPE);
    gui::Texts::setLanguage(0);
    // Only the 16-bpp painter has texture mappers; this application's painter is that one.
    gui::LCD& lcd = gui::HAL::lcd();
    if (lcd.bitDepth() == 16) {
        static_cast<gui::LCD16bpp&>(lcd).enableTextureMapperAll();
    }
}

void FrontendApplicationBase::gotoscreenScreenNoTransition()
{
    transitionCallback = gui::Callback<FrontendApplicationBase>(this, &FrontendApplicationBase::gotoscreenScreenNoTransitionImpl);
    // Points at a member, so it stays valid after this returns; a second request before the
    // callback runs replaces the first.
    pendingScreenTransitionCallback = &transitionCallback;
}

void FrontendApplicationBase::gotoscreenScreenNoTransitionImpl()
{
    gui::makeTransition<screenView, screenPresenter, gui::NoTransition, Model>(
        &currentScreen, &currentPresenter, frontendHeap, &currentTransition, &model);
}
