#pragma once
#include <cstddef>

namespace gui {
namespace meta {

// End of a type list.
struct Nil {};

// Compile-time list of types: a head type and a tail list, ended by Nil.
template <class First, class Second>
struct TypeList {
    using first = First;
    using second = Second;
};

// The largest size and the strictest alignment among the types of a list.
template <class List>
struct select_type_maxsize;

template <>
struct select_type_maxsize<Nil> {
    static constexpr std::size_t size = 0;
    static constexpr std::size_t align = 1;
};

template <class First, class Second>
struct select_type_maxsize<TypeList<First, Second>> {
    static constexpr std::size_t size =
        sizeof(First) > select_type_maxsize<Second>::size ? sizeof(First) : select_type_maxsize<Second>::size;
    static constexpr std::size_t align =
        alignof(First) > select_type_maxsize<Second>::align ? alignof(First) : select_type_maxsize<Second>::align;
};

} // namespace meta
} // namespace gui
