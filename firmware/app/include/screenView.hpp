#pragma once
#include "screenViewBase.hpp"

// The main screen; all its behaviour is the widgets' own.
class screenView : public screenViewBase {
public:
    screenView() : screenViewBase() {}
    ~screenView() override {}

    void setupScreen() override;
    void tearDownScreen() override;
};
