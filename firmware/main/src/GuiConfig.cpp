// The GUI's static objects and its two entry points called by main: the platform's HAL, blit engine and
// touch adapter, and the application's fonts, texts, bitmaps and heap. The objects are built by static
// construction, in this order, and never destroyed.
#include "GuiConfig.hpp"

#include "TargetDMA.hpp"
#include "TargetHAL.hpp"
#include "TargetTouchController.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "gui/text/Texts.hpp"

#include "ApplicationFontProvider.hpp"
#include "BitmapDatabase.hpp"
#include "FrontendHeap.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/text/FontManager.hpp"
#include "gui/text/TypedText.hpp"

namespace {
TargetTouchController tc;
TargetDMA dma;
gui::LCD16bpp display;
ApplicationFontProvider fontProvider;
gui::Texts texts;
TargetHAL hal(dma, display, tc, 1024, 600);
} // namespace

void gui_init()
{
    gui::Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize(), nullptr, 0, 0);
    gui::TypedText::registerTexts(&texts);
    gui::Texts::setLanguage(0);
    gui::FontManager::setFontProvider(&fontProvider);
    // The application's object graph and start screen. It must exist before the HAL registers the
    // application as its event listener.
    FrontendHeap::getInstance();
    hal.initialize();
}

void gui_taskEntry() { gui::OSWrappers::waitForVSync(); }
