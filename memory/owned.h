// Owners of Allocator blocks: an object made in a block (Owned), a text
// copied into one (OwnedText), and the text copy itself (allocateTextCopy).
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

// The sole owner of a T made in an Allocator block by `make`.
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

// The sole owner of a NUL-terminated text in an Allocator block.
template <typename C>
class OwnedText {
public:
    OwnedText() noexcept = default;
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    OwnedText(OwnedText&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    OwnedText& operator=(OwnedText&& other) noexcept {
        if (this != &other) {
            releaseBlock(text_);
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    ~OwnedText() { releaseBlock(text_); }

    // A copy of `text` (allocateTextCopy); empty for null.
    static OwnedText copyOf(const C* text, AllocationTag* tag) {
        OwnedText copy;
        copy.text_ = allocateTextCopy(text, tag);
        return copy;
    }

    // The text, or null when empty.
    const C* get() const noexcept { return text_; }

private:
    C* text_ = nullptr;
};

static_assert(sizeof(Owned<int>) == sizeof(int*), "an owner stands where a pointer field is");
static_assert(sizeof(OwnedText<char>) == sizeof(char*) && sizeof(OwnedText<wchar_t>) == sizeof(wchar_t*),
              "a text owner stands where a pointer field is");

}  // namespace sk
