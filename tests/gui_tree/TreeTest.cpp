/*
 * Checks how a tree of drawables keeps its child lists, turns local coordinates into absolute ones
 * and passes repaint requests up to the application. TreeTest starts from a root, a group and a
 * leaf, and reads what reaches RecordingApp as text. ListTest looks at the order and the links of
 * siblings, HitTest at which drawable claims a point, and the last two tests at what is drawn and
 * in which order. The plain setters raise no request, so they serve for set-up, while the move and
 * invalidate calls are the ones expected to leave entries.
 */
#include <gtest/gtest.h>

#include "TestAssert.hpp"
#include "TreeTestSupport.hpp"

namespace {

using gui::Container;
using gui::Drawable;
using gui::Rect;
using treetest::LogWidget;
using treetest::RecordingApp;
using treetest::str;
using Lines = std::vector<std::string>;

// root (0,0,400,300) > group (100,50,200,100) > leaf (20,10,50,40)
class TreeTest : public ::testing::Test {
protected:
    TreeTest()
    {
        root.setPosition(0, 0, 400, 300);
        group.setPosition(100, 50, 200, 100);
        leaf.setPosition(20, 10, 50, 40);
        root.add(group);
        group.add(leaf);
        // Each test then sees only the requests it causes itself, whatever building the tree may
        // have sent.
        app.requests.clear();
    }

    // Declared first, so it is constructed before the drawables and destroyed after them.
    RecordingApp app;
    Container root;
    Container group;
    LogWidget leaf;
};

TEST_F(TreeTest, SettersStoreWithoutRepaint)
{
    leaf.setX(5);
    leaf.setY(6);
    leaf.setWidth(7);
    leaf.setHeight(8);
    EXPECT_EQ(str(leaf.getRect()), "(5,6,7,8)");
    leaf.setPosition(1, 2, 3, 4);
    leaf.setXY(9, 9);
    EXPECT_EQ(str(leaf.getRect()), "(9,9,3,4)");
    // The leaf already stands at (9,9), so neither this call nor a move by zero may ask for a
    // repaint.
    leaf.moveTo(9, 9);
    leaf.moveRelative(0, 0);
    EXPECT_TRUE(app.requests.empty());
}

TEST_F(TreeTest, MoveInvalidatesOldAndNewPlacesClippedByAncestors)
{
    // The new place starts at (280,130) on the screen and the group ends at (300,150), which
    // leaves 20 by 20 pixels. The old place is requested first.
    leaf.moveTo(180, 80); // now sticks out of the group on the right and at the bottom
    EXPECT_EQ(leaf.getX(), 180);
    EXPECT_EQ(app.requests, (Lines{"(120,60,50,40)", "(280,130,20,20)"}));
}

TEST_F(TreeTest, MoveOfRootGoesStraightToApplication)
{
    // The root has no parent to clip it, so the new place keeps its negative y and its full size.
    root.moveRelative(3, -2);
    EXPECT_EQ(app.requests, (Lines{"(0,0,400,300)", "(3,-2,400,300)"}));
}

struct InvalidateCase {
    Rect area;           // in the leaf's own coordinates
    const char* reached; // what the application receives
};

// Takes the tree from TreeTest and the area from the parameter, so each case runs on a freshly
// built tree.
class InvalidateRect : public TreeTest, public ::testing::WithParamInterface<InvalidateCase> {};

TEST_P(InvalidateRect, ReachesApplicationClippedToEveryAncestor)
{
    Rect r = GetParam().area;
    leaf.invalidateRect(r);
    // Must stop the test on failure, because the next check reads element 0. An area that is
    // clipped away completely still produces one request.
    ASSERT_EQ(app.requests.size(), 1u);
    EXPECT_EQ(app.requests[0], GetParam().reached);
    EXPECT_EQ(str(r), GetParam().reached); // the argument ends in root coordinates
}

// The second area covers x -10 to 20 and y -20 to 10 in the leaf, so 20 by 10 pixels remain at its
// corner. The third keeps only the last 10 columns and rows. The fourth starts at x 60, beyond the
// width of 50, and becomes the all-zero rectangle.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidateRect,
                         ::testing::Values(InvalidateCase{Rect(0, 0, 50, 40), "(120,60,50,40)"},
                                           InvalidateCase{Rect(-10, -20, 30, 30), "(120,60,20,10)"},
                                           InvalidateCase{Rect(40, 30, 100, 100), "(160,90,10,10)"},
                                           InvalidateCase{Rect(60, 0, 5, 5), "(0,0,0,0)"}));

TEST_F(TreeTest, InvalidateCoversWholeDrawableAndIgnoresVisibility)
{
    leaf.setVisible(false);
    leaf.invalidate();
    // This setter adds no request of its own, so the second entry comes from invalidate alone. The
    // leaf starts at x 20 in a group now 40 wide, which leaves 20 of its 50 columns.
    group.setPosition(100, 50, 40, 100); // cut the leaf on the right
    leaf.invalidate();
    EXPECT_EQ(app.requests, (Lines{"(120,60,50,40)", "(120,60,20,40)"}));
}

TEST_F(TreeTest, AbsolutePositionsAndVisibleRect)
{
    EXPECT_EQ(str(leaf.getAbsoluteRect()), "(120,60,50,40)");
    // The solid rectangle is given in the leaf's own coordinates, so the absolute one is shifted
    // by (120,60).
    leaf.solid = Rect(5, 5, 10, 10);
    EXPECT_EQ(str(leaf.getSolidRectAbsolute()), "(125,65,10,10)");

    leaf.setPosition(180, -20, 50, 40); // sticks out of the group right and top
    Rect r(0, 0, 50, 40);
    // The rectangle goes in as the leaf's local area and comes back clipped and absolute. The leaf
    // would start at (280,30), but the group begins at y 50 and ends at x 300, so 20 columns and
    // the lower 20 rows remain.
    leaf.getVisibleRect(r);
    EXPECT_EQ(str(r), "(280,50,20,20)");
}

TEST_F(TreeTest, DrawChainCachesAreComputedOnceAndReset)
{
    Drawable* head = nullptr;
    leaf.setupDrawChain(Rect(0, 0, 50, 40), &head);
    EXPECT_EQ(head, &leaf);
    EXPECT_EQ(str(leaf.getCachedVisibleRect()), "(120,60,50,40)");
    EXPECT_EQ(leaf.getCachedAbsX(), 120);
    EXPECT_EQ(leaf.getCachedAbsY(), 60);

    // Moving an ancestor does not refresh the leaf's cached values: x stays 120 until the reset,
    // after which it is computed again as 0 + 20.
    group.setX(0); // caches stay until the next reset
    EXPECT_EQ(leaf.getCachedAbsX(), 120);
    leaf.resetDrawChainCache();
    EXPECT_EQ(leaf.getCachedAbsX(), 20);
    EXPECT_EQ(str(leaf.getCachedVisibleRect()), "(20,60,50,40)");
}

TEST(Container, ContainedAreaIgnoresEmptyChildren)
{
    Container c;
    LogWidget a, b, flat, thin;
    a.setPosition(10, 10, 20, 20);
    b.setPosition(50, 0, 10, 10);
    flat.setPosition(-100, -100, 0, 5);
    thin.setPosition(300, 300, 5, 0);
    // With no children the result is the all-zero rectangle.
    EXPECT_EQ(str(c.getContainedArea()), "(0,0,0,0)");
    c.add(a);
    c.add(flat);
    c.add(b);
    c.add(thin);
    b.setVisible(false); // invisible children count
    // Only a and b have an area. They span x 10 to 60 and y 0 to 30, which gives a width of 50 and
    // a height of 30.
    EXPECT_EQ(str(c.getContainedArea()), "(10,0,50,30)");
}

// Gives each test an empty container and three named widgets, so that the sibling order can be
// compared as a list of names.
class ListTest : public ::testing::Test {
protected:
    // Walks the sibling links from the first child and checks each parent link on the way. The
    // cast requires every child to be a LogWidget, so a container holding another container must
    // not be passed in.
    Lines order(Container& c)
    {
        Lines out;
        for (Drawable* d = c.getFirstChild(); d != nullptr; d = d->getNextSibling()) {
            out.push_back(static_cast<LogWidget*>(d)->name);
            EXPECT_EQ(d->getParent(), &c);
        }
        return out;
    }
    Container c;
    LogWidget a{nullptr, "a"}, b{nullptr, "b"}, x{nullptr, "x"};
};

TEST_F(ListTest, AddInsertRemove)
{
    c.insert(nullptr, a); // empty list: same as add
    c.add(b);
    // A null predecessor puts the new child at the front, ahead of a.
    c.insert(nullptr, x);
    EXPECT_EQ(order(c), (Lines{"x", "a", "b"}));
    EXPECT_TRUE(c.contains(x));

    // Removal must clear both links, because x is inserted again below and add insists on a null
    // parent.
    c.remove(x);
    EXPECT_EQ(x.getParent(), nullptr);
    EXPECT_EQ(x.getNextSibling(), nullptr);
    c.insert(&a, x);
    EXPECT_EQ(order(c), (Lines{"a", "x", "b"}));
    c.remove(x);
    c.insert(&b, x);
    EXPECT_EQ(order(c), (Lines{"a", "b", "x"}));
    c.remove(b);
    EXPECT_EQ(order(c), (Lines{"a", "x"}));
    c.remove(b); // not a child: ignored
    EXPECT_EQ(order(c), (Lines{"a", "x"}));

    LogWidget stranger{nullptr, "s"}, other{nullptr, "o"};
    c.insert(&stranger, other); // not a child: nothing happens
    EXPECT_EQ(order(c), (Lines{"a", "x"}));
    EXPECT_EQ(other.getParent(), nullptr);
}

TEST_F(ListTest, InsertIgnoresWhatWouldCloseACycle)
{
    c.add(a);
    c.add(b);
    // Linking a behind b while a still points to b would make the sibling walk endless, so the
    // call has to leave the list as it was.
    c.insert(&b, a); // already a child
    c.insert(nullptr, b);
    c.insert(&a, c); // the container itself
    Container elsewhere;
    elsewhere.add(x);
    c.insert(&a, x); // a child of another container
    EXPECT_EQ(order(c), (Lines{"a", "b"}));
    EXPECT_EQ(order(elsewhere), (Lines{"x"}));
}

TEST_F(ListTest, RemoveAllUnlinksEveryChildButUnlinkKeepsTheirLinks)
{
    c.add(a);
    c.add(b);
    c.removeAll();
    EXPECT_EQ(c.getFirstChild(), nullptr);
    EXPECT_EQ(a.getParent(), nullptr);
    EXPECT_EQ(a.getNextSibling(), nullptr);

    c.add(a);
    c.add(b);
    // Unlike removeAll, this drops only the container's head pointer: a keeps its parent and its
    // link to b.
    c.unlink();
    EXPECT_EQ(c.getFirstChild(), nullptr);
    EXPECT_EQ(a.getParent(), &c);
    EXPECT_EQ(a.getNextSibling(), &b);
}

TEST_F(ListTest, ContainsIsDirectChildrenOnly)
{
    Container inner;
    inner.add(x);
    c.add(inner);
    EXPECT_TRUE(c.contains(inner));
    EXPECT_FALSE(c.contains(x));
}

// The second argument of each check is the text of the failed condition, so rewording an assertion
// in the container means changing it here too.
TEST_F(ListTest, AddRejectsSelfAndSecondAdd)
{
    EXPECT_GUI_ASSERT(c.add(c), "&d != this && \"Cannot add Drawable to self\"");
    c.add(a);
    EXPECT_GUI_ASSERT(c.add(a), "d.parent == 0 && \"Cannot add Drawable multiple times\"");
    Container second;
    EXPECT_GUI_ASSERT(second.add(a), "d.parent == 0 && \"Cannot add Drawable multiple times\"");
    EXPECT_EQ(order(c), (Lines{"a"}));
}

TEST_F(ListTest, AddRejectsDrawableFoundInListAtAnyPosition)
{
    c.add(a);
    c.add(b);
    // With the parent link gone the first assertion no longer catches the duplicate, so add has to
    // find it by walking the list.
    a.forgetParent(); // in the middle of the list
    EXPECT_GUI_ASSERT(c.add(a), "head != &d && \"Cannot add Drawable multiple times\"");
    b.forgetParent(); // the last element
    EXPECT_GUI_ASSERT(c.add(b), "head != &d && \"Cannot add Drawable multiple times\"");
    EXPECT_EQ(a.getNextSibling(), &b);
    EXPECT_EQ(b.getNextSibling(), nullptr);
}

// Counts the children it is called with.
struct ChildVisitor {
    // Keeps the names in call order, so the test sees the sequence as well as the number of
    // visits.
    void visit(Drawable& d) { seen.push_back(static_cast<LogWidget&>(d).name); }
    Lines seen;
};

TEST_F(ListTest, ForEachChildAndMoveChildrenRelative)
{
    RecordingApp app;
    c.setPosition(0, 0, 100, 100);
    a.setPosition(0, 0, 10, 10);
    b.setPosition(20, 20, 10, 10);
    c.add(a);
    c.add(b);
    ChildVisitor visitor;
    gui::Callback<ChildVisitor, Drawable&> cb(&visitor, &ChildVisitor::visit);
    c.forEachChild(&cb);
    EXPECT_EQ(visitor.seen, (Lines{"a", "b"}));

    c.moveChildrenRelative(5, 1);
    EXPECT_EQ(str(a.getRect()), "(5,1,10,10)");
    EXPECT_EQ(str(b.getRect()), "(25,21,10,10)");
    // Each child reports its old and then its new place before the next child moves. The container
    // sits at (0,0), so these equal the local positions.
    EXPECT_EQ(app.requests, (Lines{"(0,0,10,10)", "(5,1,10,10)", "(20,20,10,10)", "(25,21,10,10)"}));
}

// Hit test: back (0,0,100,100) < front (50,50,100,100), both touchable, in a touchable container.
class HitTest : public ::testing::Test {
protected:
    HitTest()
    {
        c.setPosition(10, 10, 300, 300);
        back.setPosition(0, 0, 100, 100);
        front.setPosition(50, 50, 100, 100);
        back.setTouchable(true);
        front.setTouchable(true);
        c.add(back);
        c.add(front);
    }
    // Takes a point in the container's own coordinates: (0,0) hits back although the container
    // stands at (10,10). The container is compared before the cast because it is not a LogWidget.
    std::string hit(int16_t x, int16_t y)
    {
        Drawable* last = nullptr;
        c.getLastChild(x, y, &last);
        if (last == &c) {
            return "container";
        }
        return last == nullptr ? "none" : static_cast<LogWidget*>(last)->name;
    }
    Container c;
    LogWidget back{nullptr, "back"}, front{nullptr, "front"};
};

TEST_F(HitTest, EdgesAndOrder)
{
    // Left and top edges belong to a drawable, right and bottom ones do not: back covers 0 to 99
    // and front 50 to 149 on both axes. Where they overlap, front wins because it was added later.
    struct Case {
        int16_t x, y;
        const char* expected;
    } cases[] = {{0, 0, "back"},       {49, 99, "back"},     {100, 10, "none"},   {10, 100, "none"},
                 {50, 50, "front"},    {99, 60, "front"},    {149, 149, "front"}, {150, 149, "none"},
                 {149, 150, "none"},   {-1, 0, "none"}};
    for (const Case& k : cases) {
        EXPECT_EQ(hit(k.x, k.y), k.expected) << k.x << "," << k.y;
    }
}

TEST_F(HitTest, InvisibleOrUntouchableDoesNotClaim)
{
    front.setVisible(false);
    EXPECT_EQ(hit(60, 60), "back");
    front.setVisible(true);
    front.setTouchable(false);
    EXPECT_EQ(hit(60, 60), "back"); // the untouchable top does not shadow the one below
    back.setTouchable(false);
    EXPECT_EQ(hit(60, 60), "none");
}

TEST_F(HitTest, TouchableContainerIsFallback)
{
    c.setTouchable(true);
    EXPECT_EQ(hit(60, 60), "front");
    // This point lies outside both children but inside the container's 300 by 300 area.
    EXPECT_EQ(hit(200, 200), "container");
}

TEST(DrawChain, LeavesTopFirstOnlyVisibleAndTouchingArea)
{
    Container root, inner, hidden;
    root.setPosition(0, 0, 200, 200);
    inner.setPosition(50, 50, 100, 100);
    hidden.setPosition(0, 0, 200, 200);
    LogWidget a{nullptr, "A"}, b{nullptr, "B"}, c{nullptr, "C"}, far{nullptr, "far"}, off{nullptr, "off"},
        underHidden{nullptr, "underHidden"}, empty{nullptr, "empty"};
    a.setPosition(0, 0, 100, 100);
    b.setPosition(10, 10, 100, 100); // inside inner: absolute (60,60)
    c.setPosition(20, 20, 100, 100);
    far.setPosition(180, 180, 10, 10);
    off.setPosition(0, 0, 100, 100);
    off.setVisible(false);
    underHidden.setPosition(0, 0, 100, 100);
    empty.setPosition(10, 10, 0, 10);
    root.add(a);
    root.add(inner);
    inner.add(b);
    inner.add(off);
    inner.add(empty);
    root.add(hidden);
    hidden.add(underHidden);
    hidden.setVisible(false);
    root.add(c);
    root.add(far);

    Drawable* head = nullptr;
    // far starts at 180, beyond the area's end at 120, and empty has no width, so neither joins
    // the chain. Containers do not appear in it themselves, which the cast below relies on.
    root.setupDrawChain(Rect(0, 0, 120, 120), &head);
    Lines chain;
    for (Drawable* d = head; d != nullptr; d = d->getNextDrawChainElement()) {
        chain.push_back(static_cast<LogWidget*>(d)->name);
    }
    EXPECT_EQ(chain, (Lines{"C", "B", "A"}));
}

TEST(PlainDraw, PaintersOrderClippedIntoChildCoordinates)
{
    Lines log;
    Container root, inner;
    root.setPosition(0, 0, 200, 200);
    inner.setPosition(50, 50, 100, 100);
    LogWidget a{&log, "A"}, b{&log, "B"}, off{&log, "off"}, c{&log, "C"};
    a.setPosition(0, 0, 100, 100);
    b.setPosition(10, 10, 100, 100);
    off.setPosition(0, 0, 50, 50);
    off.setVisible(false);
    c.setPosition(150, 150, 10, 10);
    root.add(a);
    root.add(inner);
    inner.add(b);
    inner.add(off);
    root.add(c);

    // In inner's coordinates the area starts at (-10,-10) and is clipped to (0,0,30,30). B starts
    // at (10,10) there, which leaves it (0,0,20,20). C lies outside the area and is not called.
    root.draw(Rect(40, 40, 40, 40));
    EXPECT_EQ(log, (Lines{"A(40,40,40,40)", "B(0,0,20,20)"}));

    log.clear();
    // Hiding the container alone is enough to keep B from being drawn.
    inner.setVisible(false);
    root.draw(Rect(0, 0, 200, 200));
    EXPECT_EQ(log, (Lines{"A(0,0,100,100)", "C(0,0,10,10)"}));
}

} // namespace
