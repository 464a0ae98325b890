#pragma once

#include <new>

namespace gui {

// An object built in place by the constructor and never destroyed. A function-local static of this type
// is built on first use as usual but registers no destructor to run at exit (the system never exits), so
// the C library's exit-time list and its allocation are not linked.
template <typename T>
class NoDestroy {
public:
    template <typename... Args>
    explicit NoDestroy(Args&&... args)
    {
        ::new (static_cast<void*>(storage)) T(static_cast<Args&&>(args)...);
    }
    NoDestroy(const NoDestroy&) = delete;
    NoDestroy& operator=(const NoDestroy&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage)); }

private:
    alignas(T) unsigned char storage[sizeof(T)];
};

} // namespace gui
