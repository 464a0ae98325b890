/*
 * Each tick event reaches the model first, then the base application's handling.
 */
#include "FrontendApplication.hpp"

#include "Model.hpp"

FrontendApplication::FrontendApplication(Model& m, FrontendHeap& heap) : FrontendApplicationBase(m, heap) {}

void FrontendApplication::handleTickEvent()
{
    model.tick();
    gui::Application::handleTickEvent();
}
