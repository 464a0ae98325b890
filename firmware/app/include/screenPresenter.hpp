#pragma once
#include "ModelListener.hpp"
#include "gui/mvp/Presenter.hpp"

class screenView;

// Presenter of the main screen; nothing is wired between the model and the widgets.
class screenPresenter : public gui::Presenter, public ModelListener {
public:
    explicit screenPresenter(screenView& v);
    ~screenPresenter() override {}

    void activate() override;
    void deactivate() override;

    Model* getModel() const { return model; }
    screenView& getView() const { return view; }

private:
    screenView& view;
};
