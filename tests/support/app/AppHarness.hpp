#pragma once
// The whole GUI without the board: the application, its one screen, the frame loop over a memory frame
// buffer, blits run in software through the DMA double, and a finger that the caller moves between
// frames. The GUI code runs unchanged; only the HAL, the blit engine and the touch source are doubles.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/TouchController.hpp"
#include "gui/core/Types.hpp"

class screenView;
class FrontendApplication;
class FrontendHeap;

namespace harness {

constexpr int WIDTH = 1024;
constexpr int HEIGHT = 600;

// What one frame cost.
struct FrameStats {
    uint32_t blitOps = 0;      // records the blit engine ran
    uint64_t blitPixels = 0;   // frame-buffer pixels those records wrote
    uint32_t dirtyAreas = 0;   // merged areas repainted
    uint64_t dirtyPixels = 0;  // pixels inside those areas
    uint64_t changedPixels = 0; // pixels whose value differs from the previous frame
};

// The finger: down at a point or lifted, sampled once per frame.
class Finger : public gui::TouchController {
public:
    void init() override {}
    bool sampleTouch(int32_t& x, int32_t& y) override;

    void down(int32_t px, int32_t py)
    {
        isDown = true;
        fx = px;
        fy = py;
    }
    void up() { isDown = false; }

private:
    bool isDown = false;
    int32_t fx = 0;
    int32_t fy = 0;
};

class Harness {
public:
    // Registers the asset tables, builds the HAL, the frontend heap (application and model, start screen
    // pending) and initialises the HAL, as start-up does on the board. One Harness at a time.
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // One display refresh and the main loop's frame.
    const FrameStats& frame();
    // Several frames.
    void frames(int n);
    const FrameStats& lastFrame() const { return stats; }

    Finger& finger() { return touch; }

    // The frame buffer, row by row, WIDTH x HEIGHT RGB565.
    const uint16_t* pixels() const;
    uint16_t pixel(int x, int y) const { return pixels()[y * WIDTH + x]; }
    std::vector<uint16_t> snapshot() const;

    // The whole display painted afresh from the current state into a frame buffer first filled with
    // `poison` (so that anything left unpainted shows). The frame buffer is restored afterwards.
    std::vector<uint16_t> fullRepaint(uint16_t poison);

    // The current screen once the first frame has run, else null.
    screenView* view() const;
    FrontendApplication& application();
    // The partitions, the model and the application.
    FrontendHeap& heap();

private:
    struct Parts;
    Finger touch; // before the parts: the HAL holds it
    std::unique_ptr<Parts> parts;
    FrameStats stats;
};

// Writes WIDTH x HEIGHT RGB565 pixels as an 8-bit RGB PNG. False when the file cannot be written.
bool savePng(const std::string& path, const uint16_t* pixels, int width = WIDTH, int height = HEIGHT);

} // namespace harness
