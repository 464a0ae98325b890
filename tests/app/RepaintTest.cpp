// After every event of a long random touch script the incrementally repainted frame buffer must equal a
// full repaint of the same state: a missed or wrong invalidation leaves stale pixels behind.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "AppFixture.hpp"

namespace {

using apptest::AppTest;

constexpr uint16_t POISON = 0xF81F; // shows wherever a full repaint leaves a pixel unpainted

struct Mismatch {
    int count = 0;
    int firstX = -1;
    int firstY = -1;
};

Mismatch compare(const uint16_t* incremental, const std::vector<uint16_t>& full)
{
    Mismatch m;
    for (int i = 0; i < harness::WIDTH * harness::HEIGHT; i++) {
        if (incremental[i] != full[i]) {
            if (m.count++ == 0) {
                m.firstX = i % harness::WIDTH;
                m.firstY = i / harness::WIDTH;
            }
        }
    }
    return m;
}

// A finger script biased towards the two touchable widgets: presses on the slider, the button and
// anywhere, moves of all sizes (also off the widgets and off the display's edges), lifts.
class Script {
public:
    explicit Script(uint32_t seed) : rng(seed) {}

    void next(harness::Finger& finger)
    {
        if (!down || chance(12)) {
            if (down && chance(50)) {
                finger.up();
                down = false;
                return;
            }
            pickPress();
            down = true;
        } else if (chance(15)) {
            x = uniform(-50, 1100);
            y = uniform(-50, 650);
        } else {
            x += uniform(-90, 90);
            y += uniform(-25, 25);
        }
        finger.down(x, y);
    }

private:
    void pickPress()
    {
        const int where = uniform(0, 9);
        if (where < 5) {
            x = uniform(213, 213 + 678);
            y = uniform(82, 82 + 57);
        } else if (where < 8) {
            x = uniform(332, 332 + 359);
            y = uniform(418, 418 + 59);
        } else {
            x = uniform(0, 1023);
            y = uniform(0, 599);
        }
    }
    bool chance(int percent) { return uniform(0, 99) < percent; }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::mt19937 rng;
    bool down = false;
    int x = 0;
    int y = 0;
};

TEST_F(AppTest, IncrementalRepaintEqualsFullRepaintAfterEveryEvent)
{
    start();
    Script script(20261215);
    int pressesSeen = 0;
    for (int event = 0; event < 400; event++) {
        script.next(h.finger());
        h.frame();
        pressesSeen += h.view()->getFocus() != nullptr ? 1 : 0;
        const std::vector<uint16_t> full = h.fullRepaint(POISON);
        const Mismatch m = compare(h.pixels(), full);
        if (m.count != 0) {
            const std::string base = std::string(APP_PNG_DIR) + "/mismatch_";
            harness::savePng(base + "incremental.png", h.pixels());
            harness::savePng(base + "full.png", full.data());
            FAIL() << "event " << event << ": " << m.count << " pixels differ, first at " << m.firstX << ","
                   << m.firstY << " (frames saved as " << base << "*.png)";
        }
    }
    // The script did reach the widgets.
    EXPECT_GT(pressesSeen, 100);
}

TEST_F(AppTest, ComparisonCatchesAChangeThatWasNotInvalidated)
{
    start();
    box->setColor(0x0000); // stored only: the frame buffer keeps the old colour
    h.frame();
    EXPECT_GT(compare(h.pixels(), h.fullRepaint(POISON)).count, 500000);
    box->invalidate();
    h.frame();
    EXPECT_EQ(compare(h.pixels(), h.fullRepaint(POISON)).count, 0);
}

} // namespace
