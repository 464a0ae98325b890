/*
 * Keeps the view reference; activating and deactivating the screen do nothing.
 */
#include "screenPresenter.hpp"

#include "screenView.hpp"

screenPresenter::screenPresenter(screenView& v) : gui::Presenter(), ModelListener(), view(v) {}

void screenPresenter::activate() {}

void screenPresenter::deactivate() {}
