#include "SolidRect.hpp"

namespace imageconvert {

SolidRect largestOpaqueRect(const std::vector<uint32_t>& pixels, int width, int height)
{
    SolidRect best;
    long bestArea = 0;
    // Each row is the base of a histogram of opaque runs reaching up; the largest rectangle under each
    // histogram is found with a stack of rising bars.
    std::vector<int> run(static_cast<size_t>(width) + 1, 0);
    std::vector<int> stack;
    stack.reserve(static_cast<size_t>(width) + 1);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const bool opaque = (pixels[static_cast<size_t>(y) * width + x] >> 24) == 0xFF;
            run[static_cast<size_t>(x)] = opaque ? run[static_cast<size_t>(x)] + 1 : 0;
        }
        run[static_cast<size_t>(width)] = 0; // sentinel flushes the stack
        stack.clear();
        for (int x = 0; x <= width; x++) {
            while (!stack.empty() && run[static_cast<size_t>(stack.back())] >= run[static_cast<size_t>(x)]) {
                const int h = run[static_cast<size_t>(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const long area = static_cast<long>(h) * (x - left);
                if (area > bestArea) {
                    bestArea = area;
                    best = {left, y - h + 1, x - left, h};
                }
            }
            stack.push_back(x);
        }
    }
    return best;
}

} // namespace imageconvert
