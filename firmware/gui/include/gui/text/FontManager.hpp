#pragma once
#include "gui/text/Font.hpp"
#include "gui/text/TextTypes.hpp"

namespace gui {

// Maps font ids to fonts; the application supplies one.
class FontProvider {
public:
    virtual const Font* getFont(FontId fontId) = 0;
    virtual ~FontProvider() {}
};

class FontManager {
public:
    static void setFontProvider(FontProvider* fontProvider) { provider = fontProvider; }
    static const Font* getFont(FontId fontId) { return provider ? provider->getFont(fontId) : nullptr; }

private:
    static FontProvider* provider;
};

} // namespace gui
