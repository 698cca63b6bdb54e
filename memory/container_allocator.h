// ContainerAllocator: the adaptor that lets a standard-library container
// take its memory from the framework's Allocator, so containers follow the
// rule that all memory comes from it (it is not the Allocator itself).
//
// Blocks come from the default heap under one tag per element type's
// container; release goes through the owner word like every other block.
#pragma once

#include "memory/allocator.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace sk {

template <typename T>
class ContainerAllocator {
public:
    using value_type = T;

    ContainerAllocator() noexcept = default;
    template <typename U>
    ContainerAllocator(const ContainerAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<uint32_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(sk::allocate(static_cast<uint32_t>(n * sizeof(T)), nullptr,
                                            containerTag(), false));
    }
    void deallocate(T* p, std::size_t) noexcept { releaseBlock(p); }

    template <typename U>
    bool operator==(const ContainerAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const ContainerAllocator<U>&) const noexcept { return false; }

private:
    static AllocationTag* containerTag() noexcept {
        static SiteTag tag("container");
        return tag.get();
    }
};

}  // namespace sk
