// PtrList: the growable array of owned object pointers the entry store keeps
// its running transfers in.
//
// Fields in the shared order: items, growBy, count, capacity. It grows like
// an entry group: by growBy, or by a tenth of the capacity when that is
// more. Removing position i moves the later pointers down by one. The list
// owns what it holds: destroying it (or `clear`) deletes every object
// through `destroy(T*)`, which the element type provides.
//
// Single-threaded, like the plug-in core that uses it.
#pragma once

#include "memory/allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sk {

template <typename T>
class PtrList {
public:
    static constexpr int32_t kGrowBy = 32;

    PtrList() noexcept = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    ~PtrList() {
        clear();
        releaseBlock(items_);
    }

    int32_t count() const noexcept { return count_; }
    int32_t capacity() const noexcept { return capacity_; }
    // Not checked: 0 <= i < count().
    T* at(int32_t i) const noexcept { return items_[i]; }

    void append(T* item) {
        if (count_ == capacity_) {
            const int32_t step = capacity_ / 10 > growBy_ ? capacity_ / 10 : growBy_;
            auto** grown = static_cast<T**>(
                allocate(static_cast<uint32_t>(capacity_ + step) * sizeof(T*), nullptr, listTag(), false));
            if (count_ > 0)
                std::memcpy(grown, items_, static_cast<size_t>(count_) * sizeof(T*));
            releaseBlock(items_);
            items_ = grown;
            capacity_ += step;
        }
        items_[count_++] = item;
    }

    // Takes position i out without destroying what it held; answers it.
    T* takeAt(int32_t i) noexcept {
        T* item = items_[i];
        std::memmove(items_ + i, items_ + i + 1, static_cast<size_t>(count_ - i - 1) * sizeof(T*));
        --count_;
        return item;
    }

    // Destroys every object and empties the list; the block stays.
    void clear() noexcept {
        while (count_ > 0)
            destroy(items_[--count_]);
    }

private:
    static AllocationTag* listTag() noexcept {
        static SiteTag tag("PtrList");
        return tag.get();
    }

    friend struct PtrListLayout;
    T** items_ = nullptr;     // capacity_ pointers' room, count_ in use
    int32_t growBy_ = kGrowBy;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

struct PtrListLayout {
    static_assert(sizeof(PtrList<int>) == 16, "PtrList is four words");
    static_assert(offsetof(PtrList<int>, items_) == 0 && offsetof(PtrList<int>, growBy_) == 4 &&
                      offsetof(PtrList<int>, count_) == 8 && offsetof(PtrList<int>, capacity_) == 12,
                  "PtrList fields: items, growBy, count, capacity");
};

}  // namespace sk
