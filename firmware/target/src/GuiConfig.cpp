// The GUI's static objects and its two entry points called by main. The objects are built by static
// construction, in this order, and never destroyed.
#include "GuiConfig.hpp"

#include "TargetDMA.hpp"
#include "TargetHAL.hpp"
#include "TargetTouchController.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "gui/text/Texts.hpp"
#include "gui/text/TypedText.hpp"

#if defined(GUI_WITH_APPLICATION)
#include "ApplicationFontProvider.hpp"
#include "BitmapDatabase.hpp"
#include "FrontendHeap.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/text/FontManager.hpp"
#endif

namespace {
TargetTouchController tc;
TargetDMA dma;
gui::LCD16bpp display;
#if defined(GUI_WITH_APPLICATION)
ApplicationFontProvider fontProvider;
#endif
gui::Texts texts;
TargetHAL hal(dma, display, tc, 1024, 600);

// The application step: the bitmap database and fonts it draws with, and its object graph, which must
// exist before the HAL registers the application as its event listener. Without the application
// library (board bring-up builds) the GUI runs its frame loop with nothing to draw.
void setUpApplication()
{
#if defined(GUI_WITH_APPLICATION)
    gui::Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize(), nullptr, 0, 0);
#endif
    gui::TypedText::registerTexts(&texts);
    gui::Texts::setLanguage(0);
#if defined(GUI_WITH_APPLICATION)
    gui::FontManager::setFontProvider(&fontProvider);
    FrontendHeap::getInstance();
#endif
}
} // namespace

void gui_init()
{
    setUpApplication();
    hal.initialize();
}

void gui_taskEntry() { gui::OSWrappers::waitForVSync(); }
