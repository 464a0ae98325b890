/*
 * Hands out equal-sized blocks of one piece of storage in order, keeping only a count; blocks are
 * not freed singly, and clear() takes them all back.
 */
#include "gui/common/Assert.hpp"
#include "gui/mvp/Partition.hpp"

namespace gui {

AbstractPartition::AbstractPartition() : allocations(0) {}

AbstractPartition::~AbstractPartition() {}

void* AbstractPartition::allocate(uint16_t size)
{
    GUI_ASSERT(size <= element_size());
    GUI_ASSERT(allocations < capacity());
    return element(allocations++);
}

// Leaves the count alone, so indexOf() may still reject this block.
void* AbstractPartition::allocateAt(uint16_t index, uint16_t size)
{
    GUI_ASSERT(size <= element_size());
    // A block past the end would be someone else's memory.
    GUI_ASSERT(index < capacity());
    return element(index);
}

uint16_t AbstractPartition::getAllocationCount() const { return allocations; }

// An address 80 bytes in with 40-byte blocks gives index 2. It must be the start of a block
// already counted by allocate().
uint16_t AbstractPartition::indexOf(const void* address)
{
    const uint16_t result = static_cast<uint16_t>(
        static_cast<uint16_t>(static_cast<const uint8_t*>(address) - static_cast<uint8_t*>(element(0))) / element_size());
    GUI_ASSERT(result < allocations);
    GUI_ASSERT(0 == (static_cast<uint16_t>((static_cast<const uint8_t*>(address) - static_cast<uint8_t*>(element(0)))) % element_size()));
    return result;
}

// No destructors run here; whoever built objects in the blocks must have ended them.
void AbstractPartition::clear() { allocations = 0; }

} // namespace gui
