// The GUI's static objects and its two entry points called by main. The objects are built by static
// construction, in this order, and never destroyed.
#include "GuiConfig.hpp"

#include "TargetDMA.hpp"
#include "TargetHAL.hpp"
#include "TargetTouchController.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "gui/text/Texts.hpp"

#if defined(GUI_WITH_TEXTS)
#include "ApplicationFontProvider.hpp"
#include "gui/text/FontManager.hpp"
#include "gui/text/TypedText.hpp"
#endif
#if defined(GUI_WITH_BITMAPS)
#include "BitmapDatabase.hpp"
#include "gui/render/Bitmap.hpp"
#endif
#if defined(GUI_WITH_APPLICATION)
#include "FrontendHeap.hpp"
#endif

namespace {
TargetTouchController tc;
TargetDMA dma;
gui::LCD16bpp display;
#if defined(GUI_WITH_TEXTS)
ApplicationFontProvider fontProvider;
#endif
gui::Texts texts;
TargetHAL hal(dma, display, tc, 1024, 600);
} // namespace

void gui_init()
{
#if defined(GUI_WITH_BITMAPS)
    gui::Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize(), nullptr, 0, 0);
#endif
#if defined(GUI_WITH_TEXTS)
    gui::TypedText::registerTexts(&texts);
    gui::Texts::setLanguage(0);
    gui::FontManager::setFontProvider(&fontProvider);
#endif
#if defined(GUI_WITH_APPLICATION)
    // The application's object graph and start screen. It must exist before the HAL registers the
    // application as its event listener; without it the frame loop runs with nothing to draw.
    FrontendHeap::getInstance();
#endif
    hal.initialize();
}

void gui_taskEntry() { gui::OSWrappers::waitForVSync(); }
