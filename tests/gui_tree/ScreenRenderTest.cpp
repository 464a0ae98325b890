/*
 * Checks in two ways that the screen repaints an area correctly while skipping what opaque widgets
 * hide. Small scenes with logging widgets compare the exact list of draw calls. Random trees of
 * boxes are painted into memory twice, once by the plain painter and once with culling, and the
 * pixels must be equal. Each box also records its number for every pixel it writes, so hidden,
 * repeated or misordered painting is found even when the colours agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "SoftwareBlitExecutor.hpp"
#include "TreeTestSupport.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/tree/Screen.hpp"

namespace {

using gui::Container;
using gui::Drawable;
using gui::Rect;
using treetest::LogWidget;
using Lines = std::vector<std::string>;

// The widgets write to one shared log, so the expected lists show the order between widgets as
// well as the areas, which are in each widget's own coordinates.
class SmocOrder : public ::testing::Test {
protected:
    SmocOrder()
    {
        screen.getRootContainer().setPosition(0, 0, 400, 300);
        background.setPosition(0, 0, 400, 300);
        background.solid = Rect(0, 0, 400, 300);
        screen.add(background);
    }
    void repaint(Rect area) { screen.draw(area); }

    Lines log;
    gui::Screen screen;
    LogWidget background{&log, "bg"};
};

TEST_F(SmocOrder, OpaqueWidgetSplitsTheAreaBelowIt)
{
    LogWidget w{&log, "w"};
    w.setPosition(10, 10, 80, 80);
    w.solid = Rect(15, 15, 50, 50); // absolute (25,25,50,50)
    screen.add(w);
    // The solid square cuts the area into four bands, top, left, right and bottom, and the
    // background paints only those: 2500 + 1250 + 1250 + 2500 = 7500 of the 10000 pixels. The
    // widget comes afterwards, in one call for its whole 80 x 80, because its rim outside the
    // solid part goes over the background.
    repaint(Rect(0, 0, 100, 100));
    EXPECT_EQ(log, (Lines{"bg(0,0,100,25)", "bg(0,25,25,50)", "bg(75,25,25,50)", "bg(0,75,100,25)",
                          "w(0,0,80,80)"}));
}

TEST_F(SmocOrder, AreaInsideAnOpaqueWidgetPaintsOnlyIt)
{
    LogWidget w{&log, "w"};
    w.setPosition(100, 100, 50, 50);
    w.solid = Rect(0, 0, 50, 50);
    screen.add(w);
    repaint(Rect(110, 120, 10, 10));
    EXPECT_EQ(log, (Lines{"w(10,20,10,10)"}));
}

TEST_F(SmocOrder, HalfCoveredAreaPaintsBackgroundOnlyInTheOtherHalf)
{
    LogWidget w{&log, "w"};
    w.setPosition(50, 0, 100, 300);
    w.solid = Rect(0, 0, 100, 300);
    screen.add(w);
    repaint(Rect(0, 0, 100, 100));
    EXPECT_EQ(log, (Lines{"bg(0,0,50,100)", "w(0,0,50,100)"}));
}

TEST_F(SmocOrder, TranslucentWidgetLetsEverythingBelowPaintFirst)
{
    LogWidget w{&log, "w"};
    w.setPosition(0, 0, 400, 300); // reports no solid part
    screen.add(w);
    repaint(Rect(5, 5, 20, 20));
    EXPECT_EQ(log, (Lines{"bg(5,5,20,20)", "w(5,5,20,20)"}));
}

TEST_F(SmocOrder, PlainPainterDrawsEveryVisibleChildInOrder)
{
    LogWidget w{&log, "w"}, hidden{&log, "hidden"};
    w.setPosition(10, 10, 50, 50);
    w.solid = Rect(0, 0, 50, 50);
    hidden.setPosition(0, 0, 100, 100);
    hidden.setVisible(false);
    screen.add(w);
    screen.add(hidden);
    screen.useSMOCDrawing(false);
    // The background is painted although w covers this area completely, which is the work that
    // culling saves.
    repaint(Rect(20, 20, 10, 10));
    EXPECT_EQ(log, (Lines{"bg(20,20,10,10)", "w(10,10,10,10)"}));
}

TEST_F(SmocOrder, AreaClippedToDisplayAndEmptyChainPaintsNothing)
{
    repaint(Rect(390, 290, 50, 50));
    EXPECT_EQ(log, (Lines{"bg(390,290,10,10)"}));
    log.clear();
    background.setVisible(false);
    repaint(Rect(0, 0, 400, 300));
    EXPECT_TRUE(log.empty());
}

// ---- Generated scenes: occlusion culling against the plain painter, pixel for pixel ----

constexpr int W = 160;
constexpr int H = 120;

// Both vectors are stored row by row, pixel (x, y) at y * W + x. Scene::repaint empties the
// writers each time but leaves the pixels, so later repaints blend over earlier ones.
struct Canvas {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(W * H);
    // Per pixel, the painter-order indices of the boxes that wrote it during the current repaint.
    std::vector<std::vector<int>> writers = std::vector<std::vector<int>>(W * H);
};

// A rectangle of one colour; `core` (own coordinates) is painted opaque and reported as solid, the
// rest is blended at `alpha`.
class Box : public gui::Widget {
public:
    void draw(const Rect& area) override
    {
        const Rect abs = getAbsoluteRect();
        const Rect target(static_cast<int16_t>(abs.x + area.x), static_cast<int16_t>(abs.y + area.y), area.width,
                          area.height);
        // The caller has to clip to the display and to the box. Returning here matters because
        // fill computes a raw pointer into pixels and would write outside the vector.
        if (!Rect(0, 0, W, H).includes(target) || !Rect(0, 0, getWidth(), getHeight()).includes(area)) {
            ADD_FAILURE() << "asked to paint outside itself or the display";
            return;
        }
        const Rect opaque = area & core;
        fill(abs, opaque, 255);
        // The rest of the area, as four bands around the opaque part.
        if (opaque.isEmpty()) {
            // An empty intersection has no usable edges to cut bands from, so the whole area is
            // blended in one piece.
            fill(abs, area, alpha);
        } else {
            // The bands do not overlap, so each pixel is written once, as the scene test demands.
            // With area (0,0,10,10) and opaque (2,3,4,5) they are (0,0,10,3), (0,3,2,5), (6,3,4,5)
            // and (0,8,10,2): 80 pixels, plus 20 opaque ones. Bands without width or height are
            // dropped in fill.
            fill(abs, Rect(area.x, area.y, area.width, static_cast<int16_t>(opaque.y - area.y)), alpha);
            fill(abs, Rect(area.x, opaque.y, static_cast<int16_t>(opaque.x - area.x), opaque.height), alpha);
            fill(abs, Rect(opaque.right(), opaque.y, static_cast<int16_t>(area.right() - opaque.right()), opaque.height),
                 alpha);
            fill(abs, Rect(area.x, opaque.bottom(), area.width, static_cast<int16_t>(area.bottom() - opaque.bottom())),
                 alpha);
        }
    }
    Rect getSolidRect() override { return reportedSolid; }

    Canvas* canvas = nullptr;
    uint16_t color = 0;
    uint8_t alpha = 255;
    Rect core;          // painted opaque
    Rect reportedSolid; // what it admits to covering (never more than core)
    int order = 0;

private:
    void fill(const Rect& abs, const Rect& part, uint8_t a)
    {
        if (part.isEmpty()) {
            return;
        }
        const int x0 = abs.x + part.x;
        const int y0 = abs.y + part.y;
        gui::BlitOp op;
        op.operation = a == 255 ? gui::BLIT_OP_FILL : gui::BLIT_OP_FILL_WITH_ALPHA;
        op.pDst = &canvas->pixels[y0 * W + x0];
        op.nSteps = static_cast<uint16_t>(part.width);
        op.nLoops = static_cast<uint16_t>(part.height);
        op.dstLoopStride = W;
        op.color = color;
        op.alpha = a;
        op.srcFormat = op.dstFormat = gui::Bitmap::RGB565;
        ASSERT_TRUE(gui::testing::executeBlitOp(op));
        for (int y = y0; y < y0 + part.height; ++y) {
            for (int x = x0; x < x0 + part.width; ++x) {
                canvas->writers[y * W + x].push_back(order);
            }
        }
    }
};

// Builds a random widget tree from a seed and repaints it in either mode. The same tree serves
// both painters, so a difference between the canvases comes from the painting and not from the
// scene.
class Scene {
public:
    explicit Scene(uint32_t seed) : rng(seed)
    {
        screen.getRootContainer().setPosition(0, 0, W, H);
        build(screen.getRootContainer(), 0);
    }

    // Repaints `area` into `canvas` either way and returns what was painted.
    void repaint(Canvas& canvas, Rect area, bool smoc)
    {
        for (Box& b : boxes) {
            b.canvas = &canvas;
        }
        for (auto& w : canvas.writers) {
            w.clear();
        }
        screen.useSMOCDrawing(smoc);
        screen.draw(area);
    }

    // Painter-order index of the topmost box that paints pixel (x, y) opaquely and admits it.
    std::vector<int> topmostOpaque() const
    {
        // -1 marks pixels that no box admits to covering, so every writer's number passes there.
        std::vector<int> top(W * H, -1);
        for (const Box& b : boxes) {
            if (!effectivelyVisible(b)) {
                continue;
            }
            Rect solid = const_cast<Box&>(b).getSolidRect();
            Rect visible(0, 0, b.getWidth(), b.getHeight());
            // Starts as the whole box and comes back narrowed to what its containers let through,
            // in display coordinates. That is why solid is moved by abs before the rectangles are
            // intersected.
            b.getVisibleRect(visible);
            const Rect abs = b.getAbsoluteRect();
            solid.x = static_cast<int16_t>(solid.x + abs.x);
            solid.y = static_cast<int16_t>(solid.y + abs.y);
            const Rect r = solid & visible & Rect(0, 0, W, H);
            for (int y = r.y; y < r.bottom(); ++y) {
                for (int x = r.x; x < r.right(); ++x) {
                    top[y * W + x] = std::max(top[y * W + x], b.order);
                }
            }
        }
        return top;
    }

    // The area may start up to 20 pixels left of or above the display and run past the far edges,
    // so clipping is exercised too. It can even miss the display altogether, for example at x -20
    // with width 10.
    Rect randomArea()
    {
        const int x = uniform(-20, W - 20);
        const int y = uniform(-20, H - 20);
        return Rect(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(uniform(1, W)),
                    static_cast<int16_t>(uniform(1, H)));
    }

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

private:
    // A box shows only if it and each of its ancestors are visible; asking the box alone would
    // miss a hidden container.
    static bool effectivelyVisible(const Drawable& d)
    {
        for (const Drawable* p = &d; p != nullptr; p = p->getParent()) {
            if (!p->isVisible()) {
                return false;
            }
        }
        return true;
    }

    // On average one child in four is a container, down to three levels below the root; the others
    // are boxes. Once 64 containers exist the choice falls through to boxes, and once 256 boxes
    // exist such children are left out.
    void build(Container& parent, int depth)
    {
        const int children = depth == 0 ? uniform(12, 24) : uniform(2, 6);
        for (int i = 0; i < children; ++i) {
            if (depth < 3 && uniform(0, 3) == 0 && containers.size() < 64) {
                containers.emplace_back();
                Container& c = containers.back();
                c.setPosition(static_cast<int16_t>(uniform(-30, W - 30)), static_cast<int16_t>(uniform(-30, H - 30)),
                              static_cast<int16_t>(uniform(0, W)), static_cast<int16_t>(uniform(0, H)));
                c.setVisible(uniform(0, 9) != 0);
                parent.add(c);
                // Filled before the next sibling is made, which keeps creation order depth-first
                // and so equal to painting order across all levels.
                build(c, depth + 1);
            } else if (boxes.size() < 256) {
                boxes.emplace_back();
                Box& b = boxes.back();
                b.order = static_cast<int>(boxes.size()) - 1; // creation order is painter's order
                const int16_t w = static_cast<int16_t>(uniform(1, 100));
                const int16_t h = static_cast<int16_t>(uniform(1, 80));
                b.setPosition(static_cast<int16_t>(uniform(-30, W - 10)), static_cast<int16_t>(uniform(-30, H - 10)),
                              w, h);
                b.color = static_cast<uint16_t>(uniform(0, 0xFFFF));
                static const uint8_t alphas[] = {255, 255, 255, 200, 128, 37, 1};
                // With 255 a box paints opaquely even outside its core without getSolidRect saying
                // so, since fill then takes the opaque operation.
                b.alpha = alphas[uniform(0, 6)];
                b.setVisible(uniform(0, 9) != 0);
                switch (uniform(0, 3)) {
                case 0: // translucent throughout
                    break;
                case 1: // an opaque core that is admitted
                    b.core = Rect(static_cast<int16_t>(uniform(0, w - 1)), static_cast<int16_t>(uniform(0, h - 1)),
                                  static_cast<int16_t>(uniform(1, w)), static_cast<int16_t>(uniform(1, h)));
                    // In a box 50 wide the core can start at 49 and be 50 wide, so it is cut to
                    // the box. At least one pixel is left, as the start is at most w - 1 and h -
                    // 1.
                    b.core &= Rect(0, 0, w, h);
                    b.reportedSolid = b.core;
                    break;
                case 2: // opaque everywhere, but not admitted: culling must still be exact
                    b.core = Rect(0, 0, w, h);
                    break;
                default: // fully opaque and admitted
                    b.core = Rect(0, 0, w, h);
                    b.reportedSolid = b.core;
                    break;
                }
                parent.add(b);
            }
        }
    }

    std::mt19937 rng;
    gui::Screen screen;
    // A deque, because emplace_back leaves existing elements where they are: the tree keeps links
    // to them, and build holds a reference to a container while it adds more.
    std::deque<Container> containers;
    std::deque<Box> boxes;
};

TEST(SmocScenes, CullingNeverChangesThePictureNorPaintsHiddenPixels)
{
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        Scene scene(seed);
        const std::vector<int> top = scene.topmostOpaque();

        Canvas culled, plain;
        for (int i = 0; i < W * H; ++i) {
            // Both canvases start from the same noise, so a pixel left out or blended over the
            // wrong backdrop shows up.
            culled.pixels[i] = plain.pixels[i] = static_cast<uint16_t>(scene.uniform(0, 0xFFFF));
        }
        for (int repaintNo = 0; repaintNo < 4; ++repaintNo) {
            const Rect area = scene.randomArea();
            scene.repaint(plain, area, false);
            scene.repaint(culled, area, true);
            ASSERT_EQ(culled.pixels, plain.pixels) << "seed " << seed << " repaint " << repaintNo;

            for (int p = 0; p < W * H; ++p) {
                const std::vector<int>& w = culled.writers[p];
                for (size_t k = 0; k < w.size(); ++k) {
                    // A number below top[p] means that a box was painted under one that admits to
                    // covering this pixel.
                    ASSERT_GE(w[k], top[p]) << "hidden pixel painted, seed " << seed << " pixel " << p;
                    if (k > 0) {
                        ASSERT_GT(w[k], w[k - 1]) << "pixel painted twice or out of order, seed " << seed;
                    }
                }
            }
        }
    }
}

} // namespace
