#pragma once

class Model;

// What the model calls back on: the current screen's presenter.
class ModelListener {
public:
    ModelListener() : model(nullptr) {}
    virtual ~ModelListener() {}

    void bind(Model* m) { model = m; }

protected:
    Model* model;
};
