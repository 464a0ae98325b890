#pragma once
#include <cstdint>

#include "gui/mvp/TypeList.hpp"

namespace gui {

// Type-independent view of a fixed set of raw storage blocks in which objects are built in place.
class AbstractPartition {
public:
    virtual ~AbstractPartition();
    virtual void* allocate(uint16_t size);
    // Does not count the block as allocated.
    virtual void* allocateAt(uint16_t index, uint16_t size);
    virtual uint16_t getAllocationCount() const;
    virtual uint16_t indexOf(const void* address);
    // Forgets the allocations; the objects in the blocks are not destroyed.
    virtual void clear();
    virtual uint16_t capacity() const = 0;
    virtual uint32_t element_size() = 0;
    virtual void* element(uint16_t index) = 0;
    virtual const void* element(uint16_t index) const = 0;

    // Block `index` seen as a T; the index is not checked.
    template <class T>
    T& at(uint16_t index)
    {
        return *static_cast<T*>(element(index));
    }

protected:
    AbstractPartition();

private:
    uint16_t allocations;
};

// NUMBER_OF_ELEMENTS blocks, each as large as the largest type of ListOfTypes, in whole 32-bit words.
template <class ListOfTypes, uint16_t NUMBER_OF_ELEMENTS>
class Partition : public AbstractPartition {
public:
    using SupportedTypesList = ListOfTypes;

    // Blocks also honour the strictest alignment of the types (relevant where pointers are 8 bytes).
    static constexpr uint32_t BLOCK_ALIGN =
        meta::select_type_maxsize<ListOfTypes>::align > 4 ? meta::select_type_maxsize<ListOfTypes>::align : 4;
    static constexpr uint32_t INTS_PR_ELEMENT =
        ((meta::select_type_maxsize<ListOfTypes>::size + BLOCK_ALIGN - 1) / BLOCK_ALIGN) * (BLOCK_ALIGN / 4);
    static constexpr uint32_t SIZE_OF_ELEMENT = INTS_PR_ELEMENT * sizeof(int32_t);

    Partition() : AbstractPartition() {}

    uint16_t capacity() const override { return NUMBER_OF_ELEMENTS; }
    uint32_t element_size() override { return SIZE_OF_ELEMENT; }
    void* element(uint16_t index) override { return &stBlocks[index]; }
    const void* element(uint16_t index) const override { return &stBlocks[index]; }

private:
    struct alignas(BLOCK_ALIGN) Block {
        int32_t filler[INTS_PR_ELEMENT];
    };
    static_assert(sizeof(Block) == SIZE_OF_ELEMENT, "blocks are packed back to back");

    Block stBlocks[NUMBER_OF_ELEMENTS];
};

} // namespace gui
