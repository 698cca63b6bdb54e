#include "core/entry_table.h"

#include "core/entry_name.h"
#include "memory/allocator.h"

#include <new>
#include <utility>

namespace sk {

struct EntryGroupLayout {
    static_assert(offsetof(EntryGroup, items_) == 0 && offsetof(EntryGroup, growBy_) == 4 &&
                      offsetof(EntryGroup, count_) == 8 && offsetof(EntryGroup, capacity_) == 12,
                  "EntryGroup fields: items, growBy, count, capacity");
    static_assert(sizeof(EntryGroup) == 16, "EntryGroup is four words");
};

// The host reads the table through the store: virtual table, listener, the
// eight groups, the eight oldest slots; the capacities are appended.
struct EntryTableLayout {
    static_assert(offsetof(EntryTable, tableListener_) == 4 && offsetof(EntryTable, groups_) == 8 &&
                      offsetof(EntryTable, oldest_) == 8 + kGroupCount * sizeof(EntryGroup) &&
                      offsetof(EntryTable, capacities_) == offsetof(EntryTable, oldest_) + kGroupCount * 4,
                  "EntryTable field order");
};

namespace {

constexpr bool capacitiesFit() noexcept {
    for (int32_t c : kCapacityTable) {
        if (c < 1 || c > kSlotsPerGroup)
            return false;
    }
    return true;
}
static_assert(capacitiesFit(), "every group has 1 to 64 slots from construction");

template <size_t N>
constexpr StringSpan span(const char (&text)[N]) noexcept {
    return StringSpan(text, static_cast<int32_t>(N - 1));
}

AllocationTag* groupTag() noexcept {
    static SiteTag tag("EntryGroup");
    return tag.get();
}

}  // namespace

// ---- EntryGroup --------------------------------------------------------------

EntryGroup::~EntryGroup() {
    if (capacity_ > 0) {
        clear();
        releaseBlock(items_);
    }
}

void EntryGroup::reserve(int32_t n) {
    if (capacity_ < n)
        moveTo(n);
}

void EntryGroup::append(const Entry& entry) {
    if (count_ == capacity_) {
        // Copied first: `entry` may live in the block about to move.
        const Entry copy(entry);
        const int32_t step = capacity_ * 10 / 100;
        moveTo(capacity_ == 0 ? growBy_ : capacity_ + (step > growBy_ ? step : growBy_));
        new (items_ + count_) Entry(copy);
    } else {
        new (items_ + count_) Entry(entry);
    }
    ++count_;
}

void EntryGroup::clear() noexcept {
    for (int32_t i = 0; i < count_; ++i)
        items_[i].~Entry();
    count_ = 0;
}

// The entries are moved by copy and destruction rather than bytewise, which
// leaves the same bytes (the texts are single pointers) without copying
// objects that have virtual tables as raw memory.
void EntryGroup::moveTo(int32_t newCapacity) {
    auto* fresh = static_cast<Entry*>(
        allocate(static_cast<uint32_t>(newCapacity) * sizeof(Entry), nullptr, groupTag(), false));
    for (int32_t i = 0; i < count_; ++i) {
        new (fresh + i) Entry(std::move(items_[i]));
        items_[i].~Entry();
    }
    if (capacity_ > 0)
        releaseBlock(items_);
    items_ = fresh;
    capacity_ = newCapacity;
}

// ---- EntryTable --------------------------------------------------------------

EntryTable::EntryTable() { build(kCapacityTable); }

EntryTable::EntryTable(const CapacitiesForTesting& capacities) {
    int32_t clamped[kGroupCount];
    for (int32_t g = 0; g < kGroupCount; ++g) {
        const int32_t c = capacities.values[g];
        clamped[g] = c < 0 ? 0 : (c > kSlotsPerGroup ? kSlotsPerGroup : c);
    }
    build(clamped);
}

void EntryTable::build(const int32_t* capacities) {
    for (int32_t g = 0; g < kGroupCount; ++g) {
        capacities_[g] = capacities[g];
        oldest_[g] = 0;
        // Room for every slot an extended item can add: growing later would
        // move entries that running transfers and removals point at.
        groups_[g].reserve(kSlotsPerGroup);
        for (int32_t j = 0; j < capacities[g]; ++j)
            groups_[g].append(Entry(g, j));
    }
}

EntryTable::~EntryTable() = default;

int32_t EntryTable::limit(int32_t group) const noexcept {
    const int32_t count = groups_[group].count();
    return capacities_[group] < count ? capacities_[group] : count;
}

Entry* EntryTable::entryAt(int32_t group, int32_t slot) noexcept {
    if (!validGroup(group) || slot < 0 || slot >= groups_[group].count())
        return nullptr;
    return &groups_[group].at(slot);
}

int32_t EntryTable::freeSlotCount(int32_t group) noexcept {
    if (!validGroup(group))
        return 0;
    int32_t free = 0;
    const EntryGroup& entries = groups_[group];
    for (int32_t j = 0; j < limit(group); ++j) {
        const Entry& entry = entries.at(j);
        if (entry.dateText.isEmpty() && entry.useCount() == 0)
            ++free;
    }
    return free;
}

int32_t EntryTable::updateOldest() noexcept {
    for (int32_t g = 0; g < kGroupCount; ++g) {
        const EntryGroup& entries = groups_[g];
        int32_t best = 0;
        for (int32_t j = 1; j < limit(g); ++j) {
            if (entries.at(j).timestamp < entries.at(best).timestamp)
                best = j;
        }
        oldest_[g] = best;
    }
    return 0;
}

int32_t EntryTable::oldestSlot(int32_t group) const noexcept {
    return validGroup(group) ? oldest_[group] : 0;
}

int32_t EntryTable::groupCapacity(int32_t group) const noexcept {
    return validGroup(group) ? capacities_[group] : 0;
}

const EntryGroup* EntryTable::groupAt(int32_t group) const noexcept {
    return validGroup(group) ? &groups_[group] : nullptr;
}

Entry* EntryTable::mergeItem(uint32_t id, RefString name) {
    const int32_t idGroup = groupOfEntryId(id);
    const int32_t slot = slotOfEntryId(id);
    if (!validGroup(idGroup))
        return nullptr;
    // The id's own entry, when the group has it; an extended item may name
    // a slot that only its target group will hold.
    const Entry* own = entryAt(idGroup, slot);
    if (own != nullptr && own->useCount() > 0)
        return nullptr;

    int32_t group = idGroup;
    const StringSpan prefix = span(kListPrefix);
    const bool extended = name.span().subSpan(0, prefix.length).equals(prefix);
    if (extended) {
        name.erase(0, prefix.length + 1);
        group = name[0] - '0';
        if (!validGroup(group))
            return nullptr;
        EntryGroup& entries = groups_[group];
        if (entries.count() <= slot) {
            // Exactly the slots needed; slot < 64, so a group never holds
            // more than 64 entries.
            entries.reserve(slot + 1);
            for (int32_t j = entries.count(); j <= slot; ++j)
                entries.append(Entry(group, j));
        }
    } else if (own == nullptr) {
        return nullptr;
    }

    Entry* entry = entryAt(group, slot);
    // The target differs from the id's entry for extended items; a busy
    // entry must keep its fields while its operation runs.
    if (entry->useCount() > 0)
        return nullptr;
    entry->nameText = std::move(name);
    parseName(*entry);
    entry->group = group;
    entry->slot = slot;
    entry->id = id;
    if (extended)
        entry->info.text1.append(span(kExtendedMark));
    return entry;
}

}  // namespace sk
