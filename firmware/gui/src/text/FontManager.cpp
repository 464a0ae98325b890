/*
 * Defines the shared font provider pointer, null until one is set.
 */
#include "gui/text/FontManager.hpp"

namespace gui {

FontProvider* FontManager::provider = nullptr;

} // namespace gui
