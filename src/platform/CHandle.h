#pragma once

#include <memory>

namespace ovra {

// A C library's handle that frees itself: `CHandle<UCalendar, ucal_close> calendar(ucal_open(...))`.
// The free function is called once, and never on a null handle. Use it in .cpp files, so the C
// library's header stays out of includers.
template <auto Free>
struct CFree {
    template <class T>
    void operator()(T* handle) const
    {
        Free(handle);
    }
};

template <class T, auto Free>
using CHandle = std::unique_ptr<T, CFree<Free>>;

} // namespace ovra
