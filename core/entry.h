// Entry and EntryInfo: one slot of the entry table and its descriptive part.
//
// An Entry describes what the host has stored for one (group, slot): the id
// of the host item, three texts and a few small numbers (EntryInfo), a
// timestamp with its display text, the content size and the entry's name
// text. The content itself is not held here. Both records have layouts
// shared with hosts: the host hands EntryInfo values to the store and reads
// Entry records it is given, so fields are never reordered.
//
// Copying copies every field; the texts share their buffers (RefString).
// Entries are used on the host's thread only; nothing here locks.
#pragma once

#include "base/ref_string.h"

#include <cstddef>
#include <cstdint>

namespace sk {

// Groups in the table, and the most slots a group can address: an id is
// group * 64 + slot + 1, so ids run from 1 to 512.
constexpr int32_t kGroupCount = 8;
constexpr int32_t kSlotsPerGroup = 64;

// The id of (group, slot).
constexpr uint32_t entryId(int32_t group, int32_t slot) noexcept {
    return static_cast<uint32_t>(group) * kSlotsPerGroup + static_cast<uint32_t>(slot) + 1;
}
// The group and slot an id addresses, computed on the unsigned id: id 0
// gives a group far beyond the table.
constexpr int32_t groupOfEntryId(uint32_t id) noexcept {
    return static_cast<int32_t>((id - 1) >> 6);
}
constexpr int32_t slotOfEntryId(uint32_t id) noexcept { return static_cast<int32_t>((id - 1) & 63); }

// The descriptive part of an entry: what a caller writes and what the name
// text carries.
struct EntryInfo {
    RefString text1;  // an entry loaded from the extended area ends in kExtendedMark
    RefString text2;
    uint8_t flagA = 0;  // 0-7
    uint8_t flagB = 0;  // stored with flagA in one character of the name
    RefString text3;
    int32_t kind = 0;    // one decimal digit, 0-9
    int32_t number = 0;  // any value
};

// Packed to 4 with explicit padding: the record's offsets are those of the
// host's layout (info at 8, timestamp at 40), while the Allocator's blocks,
// which arrays of entries live in, are only 4-byte aligned.
#pragma pack(push, 4)
class Entry {
public:
    // A fresh entry of (group, slot): empty texts, zeros, marker '1',
    // writeFlag 1 and the slot's id.
    Entry(int32_t group, int32_t slot) noexcept;
    Entry(const Entry&) noexcept = default;
    Entry& operator=(const Entry&) noexcept = default;
    virtual ~Entry();

    // The number of running operations; an entry with a count above 0 is
    // busy: no read, write or removal starts on it and listings leave it
    // alone.
    virtual int32_t useCount() const noexcept;
    // Add or take away one running operation; answer the new count. unlock
    // on an entry that is not busy leaves the count at 0.
    virtual int32_t lock() noexcept;
    virtual int32_t unlock() noexcept;

    bool isBusy() const noexcept { return uses > 0; }
    // True when the name text's marker field was '1'.
    bool isMarked() const noexcept { return marker == '1'; }
    // True when the slot holds something (its date text is set).
    bool isOccupied() const noexcept { return !dateText.isEmpty(); }

    uint32_t padding1 = 0;  // the host starts the fields at 8
    EntryInfo info;
    RefString dateText;     // display text of timestamp; empty: the slot holds nothing
    uint32_t padding2 = 0;  // the host places the timestamp at 40
    int64_t timestamp = 0;  // DateTime ticks, local time
    uint32_t size = 0;      // content bytes
    char marker = '1';      // first character of the name's second field
    uint32_t id;            // group * 64 + slot + 1
    uint8_t writeFlag = 1;  // passed with every open-for-write request
    RefString nameText;     // the name stored with the host item
    int32_t slot;           // index within the group
    int32_t group;          // 0-7
    int32_t uses = 0;       // the use count; read it through useCount()
};
#pragma pack(pop)

struct EntryLayout {
    static_assert(sizeof(EntryInfo) == 24, "EntryInfo layout is shared with hosts");
    static_assert(offsetof(EntryInfo, text1) == 0 && offsetof(EntryInfo, text2) == 4 &&
                      offsetof(EntryInfo, flagA) == 8 && offsetof(EntryInfo, flagB) == 9 &&
                      offsetof(EntryInfo, text3) == 12 && offsetof(EntryInfo, kind) == 16 &&
                      offsetof(EntryInfo, number) == 20,
                  "EntryInfo field order is shared with hosts");
    static_assert(sizeof(Entry) == 80, "Entry layout is shared with hosts");
    static_assert(alignof(Entry) == 4, "entries live in 4-byte aligned Allocator blocks");
    static_assert(offsetof(Entry, info) == 8 && offsetof(Entry, dateText) == 32 &&
                      offsetof(Entry, timestamp) == 40 && offsetof(Entry, size) == 48 &&
                      offsetof(Entry, marker) == 52 && offsetof(Entry, id) == 56 &&
                      offsetof(Entry, writeFlag) == 60 && offsetof(Entry, nameText) == 64 &&
                      offsetof(Entry, slot) == 68 && offsetof(Entry, group) == 72 &&
                      offsetof(Entry, uses) == 76,
                  "Entry field order is shared with hosts");
};

}  // namespace sk
