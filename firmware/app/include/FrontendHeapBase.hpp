#pragma once
#include "gui/mvp/MVPHeap.hpp"
#include "gui/mvp/Partition.hpp"

class FrontendApplication;

// The storage the screen changes work with, and the start screen.
class FrontendHeapBase : public gui::MVPHeap {
public:
    ~FrontendHeapBase() override {}

    // Leaves the entry into the start screen pending; the screen is built in the first frame.
    virtual void gotoStartScreen(FrontendApplication& app);

protected:
    FrontendHeapBase(gui::AbstractPartition& presenters, gui::AbstractPartition& views,
                     gui::AbstractPartition& transitions, FrontendApplication& app);
};
