#include "core/entry.h"

namespace sk {

Entry::Entry(int32_t group, int32_t slot) noexcept
    : id(entryId(group, slot)), slot(slot), group(group) {}

Entry::~Entry() = default;

int32_t Entry::useCount() const noexcept { return uses; }

int32_t Entry::lock() noexcept { return ++uses; }

// An unlock without a matching lock leaves the count at 0: a negative count
// would keep the slot from ever counting as free again.
int32_t Entry::unlock() noexcept {
    if (uses > 0)
        --uses;
    return uses;
}

}  // namespace sk
