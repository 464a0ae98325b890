#pragma once

namespace gui {

class Container;

// A screen change in progress. The application ticks it until it is done.
class Transition {
public:
    Transition() : screenContainer(nullptr), done(false) {}
    virtual ~Transition() {}
    virtual void handleTickEvent() {}
    virtual void tearDown() {}
    virtual void init() {}
    virtual void setScreenContainer(Container& cont) { screenContainer = &cont; }

    bool isDone() const { return done; }

protected:
    Container* screenContainer;
    bool done;
};

// Finishes on its first tick.
class NoTransition : public Transition {
public:
    NoTransition() : Transition() {}
    ~NoTransition() override {}
    void handleTickEvent() override { done = true; }
};

} // namespace gui
