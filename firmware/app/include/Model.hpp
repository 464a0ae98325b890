#pragma once

class ModelListener;

// The application's state; it has none yet and talks to the current presenter only.
class Model {
public:
    Model() : modelListener(nullptr) {}

    void bind(ModelListener* listener) { modelListener = listener; }
    // Called once per frame, before the screen's tick.
    void tick();

    ModelListener* getListener() const { return modelListener; }

protected:
    ModelListener* modelListener;
};
