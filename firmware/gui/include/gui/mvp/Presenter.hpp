#pragma once

namespace gui {

// Base of every presenter of the model-view-presenter layer.
class Presenter {
public:
    virtual void activate() {}
    virtual void deactivate() {}
    virtual ~Presenter() {}

protected:
    Presenter() {}
};

} // namespace gui
