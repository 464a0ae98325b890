/*
 * Checks the block storage that MVP objects are built in, and the callbacks that carry a member
 * function together with its object. A partition sizes its blocks for the largest type in its list
 * and keeps a count of allocations: allocate takes the next block and raises the count, clear
 * resets it, and indexOf accepts only blocks below it. The tests provoke each failed assertion by
 * its text and check what remains intact afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "TestAssert.hpp"
#include "gui/mvp/Callback.hpp"
#include "gui/mvp/Partition.hpp"

namespace {

using gui::AbstractPartition;
using gui::Partition;
using gui::meta::Nil;
using gui::meta::TypeList;

// Exactly N bytes with no alignment needs, so a case can name the wanted size directly.
template <int N>
struct Bytes {
    char b[N];
};

struct WithPointer {
    void* p;
    char c;
};

// Each combination of list and block count has its own static partition, so the returned reference
// stays valid after the call. Asking twice for the same combination yields the same object, hence
// the clear.
template <class List, uint16_t N = 1>
AbstractPartition& make()
{
    static Partition<List, N> p;
    p.clear();
    return p;
}

// Sizes round up to whole 4-byte words: 5 bytes need two words, so 8, while 476 already fits. In a
// list the largest type decides wherever it stands: of 13, 40 and 2 the block takes 40.
TEST(Partition, BlockSizeIsLargestTypeInWholeWords)
{
    struct Case {
        AbstractPartition& p;
        uint32_t expected;
    } cases[] = {
        {make<TypeList<Bytes<1>, Nil>>(), 4},
        {make<TypeList<Bytes<4>, Nil>>(), 4},
        {make<TypeList<Bytes<5>, Nil>>(), 8},
        {make<TypeList<Bytes<476>, Nil>>(), 476},
        {make<TypeList<Bytes<13>, TypeList<Bytes<40>, TypeList<Bytes<2>, Nil>>>>(), 40},
        // Strictly aligned types keep their alignment from block to block.
        {make<TypeList<WithPointer, Nil>>(), static_cast<uint32_t>(sizeof(WithPointer))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p.element_size(), c.expected);
        EXPECT_EQ(c.p.capacity(), 1);
    }
    using Three = Partition<TypeList<Bytes<6>, Nil>, 3>;
    EXPECT_EQ(Three::INTS_PR_ELEMENT, 2u);
    EXPECT_EQ(Three::SIZE_OF_ELEMENT, 8u);
}

TEST(Partition, BlocksAreConsecutiveAndAligned)
{
    Partition<TypeList<WithPointer, TypeList<Bytes<20>, Nil>>, 3> p;
    EXPECT_EQ(p.capacity(), 3);
    const auto* b0 = static_cast<const uint8_t*>(p.element(0));
    // Read through the const base class, so the const overload of element is covered too.
    const auto* b2 = static_cast<const uint8_t*>(static_cast<const AbstractPartition&>(p).element(2));
    EXPECT_EQ(b2 - b0, 2 * static_cast<long>(p.element_size()));
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.element(i)) % alignof(WithPointer), 0u);
    }
    // The typed access must refer to the start of the same block.
    EXPECT_EQ(&p.at<WithPointer>(1), p.element(1));
}

class OneBlock : public ::testing::Test {
protected:
    Partition<TypeList<Bytes<12>, Nil>, 1> p;
};

TEST_F(OneBlock, AllocateOnceThenFullUntilCleared)
{
    EXPECT_EQ(p.allocate(12), p.element(0));
    EXPECT_EQ(p.getAllocationCount(), 1);
    // Four bytes would fit, but the only block is taken; the count is what stops this request.
    EXPECT_GUI_ASSERT(p.allocate(4), "allocations < capacity()");
    p.clear();
    EXPECT_EQ(p.getAllocationCount(), 0);
    // After clear the same memory is handed out again, so objects built there must be finished
    // with before that.
    EXPECT_EQ(p.allocate(1), p.element(0));
}

TEST_F(OneBlock, OversizedRequestsStop)
{
    // 13 bytes against a block of 12. The check comes before counting, so the count stays at 0.
    EXPECT_GUI_ASSERT(p.allocate(13), "size <= element_size()");
    EXPECT_GUI_ASSERT(p.allocateAt(0, 13), "size <= element_size()");
    EXPECT_EQ(p.getAllocationCount(), 0);
    EXPECT_EQ(p.allocateAt(0, 12), p.element(0));
    EXPECT_EQ(p.getAllocationCount(), 0); // allocateAt does not count
    EXPECT_GUI_ASSERT(p.allocateAt(1, 4), "index < capacity()");
}

TEST_F(OneBlock, IndexOfChecksAllocationAndBlockStart)
{
    // The address is right, but nothing has been allocated, and index 0 is not below a count of 0.
    EXPECT_GUI_ASSERT(p.indexOf(p.element(0)), "result < allocations");
    p.allocate(12);
    EXPECT_EQ(p.indexOf(p.element(0)), 0);
    // An offset of 4 into a 12-byte block leaves a remainder of 4, so it is not the start of a
    // block.
    const void* inside = static_cast<const uint8_t*>(p.element(0)) + 4;
    EXPECT_GUI_ASSERT(p.indexOf(inside),
                      "0 == (static_cast<uint16_t>((static_cast<const uint8_t*>(address) - "
                      "static_cast<uint8_t*>(element(0)))) % element_size())");
}

TEST(Partition, IndexOfLaterBlocks)
{
    Partition<TypeList<Bytes<8>, Nil>, 4> p;
    p.allocate(8);
    p.allocate(8);
    EXPECT_EQ(p.indexOf(p.element(1)), 1);
    // Block 2 exists, as the capacity is 4, but only two blocks are allocated.
    EXPECT_GUI_ASSERT(p.indexOf(p.element(2)), "result < allocations");
}

// ---- Callbacks ----

class Target {
public:
    virtual ~Target() = default;
    virtual void ping() { log += "ping;"; }
    void one(int v) { log += "one " + std::to_string(v) + ";"; }
    void two(int a, const char* b) { log += "two " + std::to_string(a) + b + ";"; }
    std::string log;
};

class DerivedTarget : public Target {
public:
    void ping() override { log += "derived;"; }
};

TEST(Callback, ExecutesBoundMemberFunctionThroughVirtualDispatch)
{
    DerivedTarget t;
    // The function is named through the base class, yet the call goes through virtual dispatch and
    // reaches the override.
    gui::Callback<Target> cb(&t, &Target::ping);
    gui::GenericCallback<>& generic = cb;
    ASSERT_TRUE(generic.isValid());
    generic.execute();
    gui::Callback<Target, int> c1(&t, &Target::one);
    c1.execute(7);
    gui::Callback<Target, int, const char*> c2(&t, &Target::two);
    c2.execute(3, "x");
    EXPECT_EQ(t.log, "derived;one 7;two 3x;");
}

// Both halves are required: a missing object or a missing function makes the callback invalid.
TEST(Callback, ValidOnlyWithObjectAndFunction)
{
    Target t;
    EXPECT_FALSE(gui::Callback<Target>().isValid());
    EXPECT_FALSE(gui::Callback<Target>(nullptr, &Target::ping).isValid());
    EXPECT_FALSE(gui::Callback<Target>(&t, nullptr).isValid());
    gui::Callback<Target> later;
    later = gui::Callback<Target>(&t, &Target::ping); // assignment rebinds
    EXPECT_TRUE(later.isValid());
    later.execute();
    EXPECT_EQ(t.log, "ping;");
}

} // namespace
