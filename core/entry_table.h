// The entry table: the in-memory picture of everything the host has
// stored, eight groups of numbered slots.
//
// Each group starts with kCapacityTable[g] fresh slots; a listing of the
// host's items is merged in item by item (mergeItem), rebuilding each
// entry from its item's name text. The table tells which slot of a group is
// oldest (the one to reuse next) and how many are free. The content of the
// entries is not kept here; it moves through the transfers of EntryStore,
// which derives from EntryTable and implements its storage operations.
//
// Lookups never index out of range: entryAt answers null for a group or
// slot outside the table, freeSlotCount 0 for a group outside it, and
// mergeItem skips items that address no slot.
//
// Extended slots, those at or beyond a group's capacity that listings of
// extended items add, are a read-only view of other hosts' items: they can
// be read and removed, never written (the store refuses), and freeSlotCount
// and updateOldest never consider them. The name text has no way to mark an
// item written here as extended without posing as another host's item, so
// a write would leave an item no later listing places.
//
// Entries never move: each group has room for all 64 slots from the start,
// so the Entry pointers that transfers, removals and the host hold stay
// valid when a listing adds extended slots.
//
// Single-threaded: the table is used on the host's thread only.
#pragma once

#include "core/entry.h"

#include <cstddef>
#include <cstdint>

namespace sk {

class ByteBuffer;
class ReadListener;
class WriteListener;

// The slots each group has from construction; the host's view of the
// groups (the groupCapacity export answers these).
inline constexpr int32_t kCapacityTable[kGroupCount] = {16, 16, 16, 16, 16, 16, 16, 16};

// A listed item whose name starts with kListPrefix belongs to the extended
// area: its name is kListPrefix, one more character (conventionally
// kFieldSeparator) and then an ordinary name, whose group digit names the
// group it joins. Entries loaded from it get kExtendedMark appended to text1.
inline constexpr char kListPrefix[] = "ext";
inline constexpr char kExtendedMark[] = " [ext]";

// Told after each merged listing.
class TableListener {
public:
    virtual void entriesChanged() = 0;

protected:
    ~TableListener() = default;  // not owned by the table
};

// A growable array of entries held by value, 80 bytes apart, in a block
// from the Allocator. On growth the entries move to a new block.
class EntryGroup {
public:
    // Added capacity when an append finds the array full: growBy, or a
    // tenth of the capacity when that is more.
    static constexpr int32_t kGrowBy = 32;

    EntryGroup() noexcept = default;
    EntryGroup(const EntryGroup&) = delete;
    EntryGroup& operator=(const EntryGroup&) = delete;
    ~EntryGroup();

    int32_t count() const noexcept { return count_; }
    int32_t capacity() const noexcept { return capacity_; }
    int32_t growBy() const noexcept { return growBy_; }
    // Not checked: 0 <= i < count().
    Entry& at(int32_t i) noexcept { return items_[i]; }
    const Entry& at(int32_t i) const noexcept { return items_[i]; }

    // Room for n entries; moves the entries when capacity() < n.
    void reserve(int32_t n);
    // A copy of `entry` at the end, growing first when full. `entry` may be
    // one of this group's own entries.
    void append(const Entry& entry);
    // Destroys every entry; the block stays.
    void clear() noexcept;

private:
    friend struct EntryGroupLayout;
    void moveTo(int32_t newCapacity);

    Entry* items_ = nullptr;  // capacity_ entries' room, count_ of them built
    int32_t growBy_ = kGrowBy;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

class EntryTable {
public:
    // Per-group capacities for a table built in a test instead of
    // kCapacityTable; values are clamped to 0-64.
    struct CapacitiesForTesting {
        int32_t values[kGroupCount];
    };

    // Each group g gets kCapacityTable[g] fresh entries (group g, slot j,
    // id g * 64 + j + 1); every oldest slot is 0.
    EntryTable();
    explicit EntryTable(const CapacitiesForTesting& capacities);
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;

    // ---- storage operations, in the order of the host's virtual table ----
    // (The destructor comes last so that the positions the host relies on,
    // requestList fifth, pump ninth and updateOldest eleventh, do not
    // depend on how many table entries the compiler gives a destructor.)

    // The entry of (group, slot); null when the group is outside 0-7 or the
    // slot outside the group's entries (extended slots included).
    virtual Entry* entryAt(int32_t group, int32_t slot) noexcept;
    // The slots j < capacity of the group that hold nothing (empty dateText)
    // and are not busy; 0 for a group outside 0-7.
    virtual int32_t freeSlotCount(int32_t group) noexcept;
    // Starts reading the entry's content; 1 when started, 0 when refused.
    virtual uint8_t readEntry(int32_t group, int32_t slot, ReadListener* listener) = 0;
    // Starts writing `info` and the buffer's bytes to the entry; 1 when
    // started (the store then owns the buffer), 0 when refused, as always
    // for an extended slot.
    virtual uint8_t writeEntry(int32_t group, int32_t slot, const EntryInfo& info,
                               ByteBuffer* buffer, WriteListener* listener) = 0;
    // Asks the host for its item listing, merged in when it arrives.
    virtual void requestList() = 0;
    // Starts removing the entry's item; 1 when started, 0 when refused.
    virtual uint8_t removeEntry(int32_t group, int32_t slot) = 0;
    // Removes every item the host's next listing names (that listing only).
    virtual void removeAllEntries() = 0;
    // Running reads with this listener continue without it.
    virtual void detachReadListener(ReadListener* listener) = 0;
    // Advances every running transfer by one step.
    virtual void pump() = 0;
    // Running writes with this listener continue without it.
    virtual void detachWriteListener(WriteListener* listener) = 0;
    // For each group, the slot below its capacity with the smallest
    // timestamp (signed comparison; ties keep the lower slot) becomes its
    // oldest slot. Answers 0.
    virtual int32_t updateOldest() noexcept;
    // Destroys every entry and releases the groups' blocks.
    virtual ~EntryTable();

    // ---- queries -------------------------------------------------------------
    // The slot found by the last updateOldest; 0 for a group outside 0-7.
    int32_t oldestSlot(int32_t group) const noexcept;
    // The slots the group had from construction; 0 for a group outside 0-7.
    int32_t groupCapacity(int32_t group) const noexcept;
    // The group's entries, extended ones included; null outside 0-7.
    const EntryGroup* groupAt(int32_t group) const noexcept;
    TableListener* tableListener() const noexcept { return tableListener_; }
    void setTableListener(TableListener* listener) noexcept { tableListener_ = listener; }

    // ---- operations ----------------------------------------------------------
    // Merges one item of a host listing: the entry (group, slot) of the id
    // takes the name and is rebuilt from it (parseName), then gets the id
    // and its group and slot back. A name starting with kListPrefix belongs
    // to the extended area: the prefix and the character after it are cut
    // off, the group digit of the rest chooses the group, which grows to
    // hold the slot, and text1 gets kExtendedMark. The entry is answered; the
    // caller sets its size. Null, with nothing changed, when the id's entry
    // or the target entry is busy, or when the item addresses no slot: an
    // id whose group is 8 or more (id 0 included), an extended name whose
    // group digit is not 0-7, or a plain id whose slot is beyond the
    // group's entries.
    Entry* mergeItem(uint32_t id, RefString name);

protected:
    TableListener* tableListener_ = nullptr;  // not owned
    EntryGroup groups_[kGroupCount];
    int32_t oldest_[kGroupCount];     // per group, the slot updateOldest chose
    int32_t capacities_[kGroupCount]; // kCapacityTable, or a test's capacities

private:
    friend struct EntryTableLayout;
    void build(const int32_t* capacities);
    // The slots below the group's capacity that exist.
    int32_t limit(int32_t group) const noexcept;
    static bool validGroup(int32_t group) noexcept { return group >= 0 && group < kGroupCount; }
};

}  // namespace sk
