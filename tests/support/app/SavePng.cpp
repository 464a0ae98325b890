/*
 * Forwards the harness's picture saving to the shared RGB565 PNG writer.
 */
#include "AppHarness.hpp"
#include "Rgb565Png.hpp"

namespace harness {

bool savePng(const std::string& path, const uint16_t* pixels, int width, int height)
{
    return testpng::writeRgb565Png(path, pixels, width, height);
}

} // namespace harness
