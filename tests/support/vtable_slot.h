// The table slot a virtual member function occupies, for tests that pin the
// order of an interface's virtual operations (modules built apart call
// through the same slots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sk::testsupport {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the slot's byte
// offset; a pointer to a non-virtual member answers -1.
template <typename F>
int32_t slotOf(F function) {
    struct Representation {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(F) == sizeof(Representation), "Itanium member pointer");
    Representation r;
    std::memcpy(&r, &function, sizeof r);
    return (r.pointer & 1) != 0 ? static_cast<int32_t>((r.pointer - 1) / sizeof(void*)) : -1;
}

}  // namespace sk::testsupport
