/*
 * Set-up and tear-down go straight to the base class.
 */
#include "screenView.hpp"

void screenView::setupScreen()
{
    screenViewBase::setupScreen();
}

void screenView::tearDownScreen()
{
    screenViewBase::tearDownScreen();
}
