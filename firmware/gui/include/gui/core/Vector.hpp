/*
 * Stores up to N elements in an inline array of which the first _size are live, so the list itself
 * takes nothing from the heap.
 */
#pragma once
#include <cstdint>

#include "gui/common/Assert.hpp"

namespace gui {

// Fixed-capacity list kept inside its owner. Removal moves the last element into the gap, so element
// order carries no meaning.
template <class T, uint16_t N>
class Vector {
public:
    static constexpr uint16_t capacity = N;

    constexpr Vector() : _elem(), _size(0) {}

    void add(T e)
    {
        GUI_ASSERT(_size < capacity && "Vector capacity exceeded");
        _elem[_size] = e;
        ++_size;
    }

    T& operator[](uint16_t i) { return _elem[i]; }
    const T& operator[](uint16_t i) const { return _elem[i]; }

    uint16_t size() const { return _size; }
    bool isEmpty() const { return _size == 0; }
    // Just the count drops; the old elements stay in the array until they are overwritten or the
    // list is destroyed.
    void clear() { _size = 0; }

    T quickRemoveAt(uint16_t i)
    {
        // An index past the end removes nothing and yields a default-built T.
        if (i >= _size) {
            return T();
        }
        T removed = _elem[i];
        const uint16_t last = static_cast<uint16_t>(_size - 1);
        // Removing index 0 of A, B, C leaves C, B; removing the last element needs no move.
        if (i < last && last < N) {
            _elem[i] = _elem[last];
        }
        _size = last;
        return removed;
    }

    bool contains(const T& e) const
    {
        for (uint16_t i = 0; i < _size; ++i) {
            if (_elem[i] == e) {
                return true;
            }
        }
        return false;
    }

private:
    T _elem[N];
    uint16_t _size;
};

} // namespace gui
