// Owners of Allocator blocks: an object made in a block (Owned), a text
// copied into one (OwnedText, ownedCopy), and the text copy itself
// (allocateTextCopy).
//
// Each owner is one pointer wide, so it can stand where a shared layout has
// a pointer field. It is movable, not copyable, and hands its block back
// through releaseBlock when it goes, is reset or is assigned another; an
// object is destroyed first. Null is an empty owner. Nothing here checks
// allocate for null: it never answers null (exhaustion stops the process).
//
// Threads: an owner is a value; any thread that may release its block may
// use it.
#pragma once

#include "memory/allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace sk {

// A copy of the NUL-terminated `text`, terminator included, in a block of
// the default heap under `tag` (may be null); null for null. The caller
// releases it with releaseBlock.
template <typename C>
C* allocateTextCopy(const C* text, AllocationTag* tag) {
    if (text == nullptr)
        return nullptr;
    size_t length = 0;
    while (text[length] != C{})
        ++length;
    const size_t bytes = (length + 1) * sizeof(C);
    auto* copy = static_cast<C*>(allocate(static_cast<uint32_t>(bytes), nullptr, tag, /*zeroFill=*/true));
    std::memcpy(copy, text, bytes);
    return copy;
}

// The sole owner of a T in an Allocator block: made by `make`, or taken
// over by `reset`.
template <typename T>
class Owned {
public:
    Owned() noexcept = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : object_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Owned() { reset(); }

    // A T built from `args` in a zero-filled block of the default heap
    // under `tag`; the block goes back when the constructor throws.
    template <typename... Args>
    static Owned make(AllocationTag* tag, Args&&... args) {
        void* block = allocate(sizeof(T), nullptr, tag, /*zeroFill=*/true);
        try {
            return Owned(new (block) T(std::forward<Args>(args)...));
        } catch (...) {
            releaseBlock(block);
            throw;
        }
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Gives the object up without destroying it.
    T* release() noexcept { return std::exchange(object_, nullptr); }
    // Destroys the object held, if any, and takes `object` (made in an
    // Allocator block, or null).
    void reset(T* object = nullptr) noexcept {
        T* old = std::exchange(object_, object);
        if (old == nullptr)
            return;
        // The block starts at the most derived object, which a base's
        // pointer need not point to.
        void* block;
        if constexpr (std::is_polymorphic_v<T>)
            block = dynamic_cast<void*>(old);
        else
            block = old;
        old->~T();
        releaseBlock(block);
    }

private:
    explicit Owned(T* object) noexcept : object_(object) {}

    T* object_ = nullptr;
};

// A NUL-terminated text in an Allocator block, owned like any other block.
template <typename C>
using OwnedText = Owned<C>;

// An owned copy of `text` (allocateTextCopy); empty for null.
template <typename C>
OwnedText<C> ownedCopy(const C* text, AllocationTag* tag) {
    OwnedText<C> copy;
    copy.reset(allocateTextCopy(text, tag));
    return copy;
}

static_assert(sizeof(Owned<int>) == sizeof(int*) && sizeof(OwnedText<wchar_t>) == sizeof(wchar_t*),
              "an owner stands where a pointer field is");

}  // namespace sk
