#pragma once
#include "FrontendApplicationBase.hpp"

// The one application object; lives inside the frontend heap.
class FrontendApplication : public FrontendApplicationBase {
public:
    FrontendApplication(Model& m, FrontendHeap& heap);
    ~FrontendApplication() override {}

    // The model's tick comes before the screen's.
    void handleTickEvent() override;
};
