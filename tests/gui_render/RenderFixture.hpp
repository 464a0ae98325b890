#pragma once
// A small memory frame buffer behind the real HAL blit operations and a software DMA engine, with the
// painter under test. Counts the processor's frame-buffer locks and row copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestAssert.hpp"
#include "TestHAL.hpp"
#include "gui/render/LCD16bpp.hpp"

namespace render_test {

class CountingHAL : public gui::testing::TestHAL {
public:
    using TestHAL::TestHAL;
    uint16_t* lockFrameBuffer() override
    {
        ++locks;
        return TestHAL::lockFrameBuffer();
    }
    bool blockCopy(void* dst, const void* src, uint32_t bytes) override
    {
        ++blockCopies;
        return TestHAL::blockCopy(dst, src, bytes);
    }
    int locks = 0;
    int blockCopies = 0;
};

// The capabilities of this product's blit engine.
constexpr uint32_t SYSTEM_CAPS = 0x1EF;

// Deterministic pseudo-random numbers (xorshift), so every run draws the same pictures.
class Random {
public:
    explicit Random(uint32_t seed) : s(seed ? seed : 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

private:
    uint32_t s;
};

class RenderTest : public ::testing::Test {
public:
    static constexpr uint16_t W = 48;
    static constexpr uint16_t H = 32;

protected:

    explicit RenderTest(uint16_t width = W, uint16_t height = H) : hal(dma, lcd, touch, width, height)
    {
        dma.setAutoRun(true);
        hal.signalFrontPorch();
    }

    void setCaps(uint32_t caps) { dma.setBlitCaps(caps); }

    // Runs whatever is still queued, so the frame buffer shows every request made so far.
    void finish() { dma.runUntilIdle(); }

    uint16_t* fb() { return hal.frameBufferStart(); }
    uint16_t px(int x, int y) const { return hal.pixel(x, y); }

    std::vector<uint16_t> snapshot()
    {
        finish();
        const uint16_t* p = hal.frameBufferStart();
        return std::vector<uint16_t>(p, p + static_cast<size_t>(gui::HAL::FRAME_BUFFER_WIDTH) * gui::HAL::FRAME_BUFFER_HEIGHT);
    }

    void fillNoise(uint32_t seed)
    {
        Random r(seed);
        const size_t n = static_cast<size_t>(gui::HAL::FRAME_BUFFER_WIDTH) * gui::HAL::FRAME_BUFFER_HEIGHT;
        for (size_t i = 0; i < n; i++) {
            fb()[i] = static_cast<uint16_t>(r.next());
        }
    }

    void fillWith(uint16_t c)
    {
        const size_t n = static_cast<size_t>(gui::HAL::FRAME_BUFFER_WIDTH) * gui::HAL::FRAME_BUFFER_HEIGHT;
        for (size_t i = 0; i < n; i++) {
            fb()[i] = c;
        }
    }

    size_t queued() const { return dma.started().size(); }

    gui::testing::SoftwareDMA dma;
    gui::LCD16bpp lcd;
    gui::testing::ScriptedTouchController touch;
    CountingHAL hal;
};

} // namespace render_test
