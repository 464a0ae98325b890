/*
 * Builds the model, then the application that refers to it, and leaves the start screen pending.
 */
#include "FrontendHeap.hpp"

FrontendHeapBase::FrontendHeapBase(gui::AbstractPartition& presenters, gui::AbstractPartition& views,
                                   gui::AbstractPartition& transitions, FrontendApplication& app)
    : gui::MVPHeap(presenters, views, transitions, app)
{
}

void FrontendHeapBase::gotoStartScreen(FrontendApplication& app)
{
    app.gotoscreenScreenNoTransition();
}

// The base gets the members' addresses before they are built; it only stores them.
FrontendHeap::FrontendHeap()
    : FrontendHeapBase(presenters, views, transitions, app), presenters(), views(), transitions(), model(),
      app(model, *this)
{
    // Must come after app is built, because the request writes into app's callback members.
    FrontendHeapBase::gotoStartScreen(app);
}

FrontendHeap& FrontendHeap::getInstance()
{
    // Later calls return this same object.
    static gui::NoDestroy<FrontendHeap> instance;
    return instance.get();
}
