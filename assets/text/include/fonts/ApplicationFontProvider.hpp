#pragma once
#include "gui/text/FontManager.hpp"

// Font ids are indices into the generated font table.
class ApplicationFontProvider : public gui::FontProvider {
public:
    // The font of that index, null for an unknown id.
    const gui::Font* getFont(gui::FontId fontId) override;
};
