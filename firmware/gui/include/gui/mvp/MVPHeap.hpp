#pragma once
#include "gui/mvp/Partition.hpp"

namespace gui {

class MVPApplication;

// The storage that screen changes build the current view, presenter and transition in.
class MVPHeap {
public:
    MVPHeap(AbstractPartition& pres, AbstractPartition& scr, AbstractPartition& tra, MVPApplication& app)
        : presenterStorage(pres), screenStorage(scr), transitionStorage(tra), frontendApplication(app)
    {
    }
    virtual ~MVPHeap() {}

    AbstractPartition& presenterStorage;
    AbstractPartition& screenStorage;
    AbstractPartition& transitionStorage;
    MVPApplication& frontendApplication;
};

} // namespace gui
