#include "core/entry_table.h"

#include "base/date_time.h"
#include "core/entry_name.h"

#include "support/vtable_slot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace sk {
namespace {

// Built from pointer and length, so a comparison covers exactly length() characters and does not
// stop at an embedded zero.
std::string str(const RefString& text) { return std::string(text.c_str(), text.length()); }

// The table part alone: the storage operations belong to the store and are
// not reached by these tests.
class Table final : public EntryTable {
public:
    Table() = default;
    explicit Table(const CapacitiesForTesting& capacities) : EntryTable(capacities) {}

    // The storage overrides do nothing, so a test changes the table only through mergeItem,
    // updateOldest and direct writes to its entries.
    uint8_t readEntry(int32_t, int32_t, ReadListener*) override { return 0; }
    uint8_t writeEntry(int32_t, int32_t, const EntryInfo&, ByteBuffer*, WriteListener*) override {
        return 0;
    }
    void requestList() override {}
    uint8_t removeEntry(int32_t, int32_t) override { return 0; }
    void removeAllEntries() override {}
    void detachReadListener(ReadListener*) override {}
    void pump() override {}
    void detachWriteListener(WriteListener*) override {}
};

// The index is the group number: group 0 has 3 slots, group 1 has 2, group 2 has 1, group 3 has 4
// and group 4 the full 64. Tests below rely on these figures, for example when they take {1, 2} as
// the first slot past the end of group 1.
const EntryTable::CapacitiesForTesting kSmall = {{3, 2, 1, 4, 64, 5, 6, 7}};

// The name an entry with these values writes.
RefString nameOf(int32_t group, int64_t timestamp, const char* text1, int32_t number = 0) {
    // The slot is fixed at 0 because the tests take the slot from the id given to mergeItem; only
    // the group passed here matters for the name.
    Entry entry(group, 0);
    entry.timestamp = timestamp;
    entry.info.text1 = text1;
    entry.info.number = number;
    // Has to follow the assignments above, since the name is written from the fields as they stand
    // at this moment.
    writeName(entry);
    return entry.nameText;
}

// Puts the list prefix and one separator before a plain name. mergeItem then takes the group from
// the name and only the slot from the id.
RefString extendedName(int32_t group, int64_t timestamp, const char* text1) {
    RefString name(kListPrefix);
    name.append(kFieldSeparator, 1);
    name.append(nameOf(group, timestamp, text1));
    return name;
}

// ---- Entry ---------------------------------------------------------------------

TEST(Entry, FreshEntries) {
    // Ids follow from group * 64 + slot + 1: slot 5 of group 2 gives 128 + 5 + 1 = 134, and slot
    // 63 of group 7 gives 448 + 63 + 1 = 512, the largest id in use.
    const struct {
        int32_t slot, group;
        uint32_t id;
    } cases[] = {{0, 0, 1}, {63, 0, 64}, {0, 1, 65}, {5, 2, 134}, {63, 7, 512}};
    for (const auto& c : cases) {
        // The constructor takes the group first, while the rows above list the slot first.
        const Entry entry(c.group, c.slot);
        EXPECT_EQ(entry.id, c.id);
        EXPECT_EQ(groupOfEntryId(c.id), c.group);
        EXPECT_EQ(slotOfEntryId(c.id), c.slot);
        EXPECT_EQ(entry.slot, c.slot);
        EXPECT_EQ(entry.group, c.group);
        EXPECT_EQ(entry.marker, '1');
        EXPECT_EQ(entry.writeFlag, 1);
        EXPECT_EQ(entry.timestamp, 0);
        EXPECT_EQ(entry.size, 0u);
        EXPECT_EQ(entry.useCount(), 0);
        EXPECT_TRUE(entry.info.text1.isEmpty() && entry.info.text2.isEmpty() &&
                    entry.info.text3.isEmpty() && entry.dateText.isEmpty() &&
                    entry.nameText.isEmpty());
        EXPECT_EQ(entry.info.flagA + entry.info.flagB + entry.info.kind + entry.info.number, 0);
        EXPECT_FALSE(entry.isOccupied());
    }
    // Groups run from 0 to 7, so it is enough that the result lies above that range; the exact
    // value does not matter.
    EXPECT_GT(groupOfEntryId(0), 7);  // id 0 addresses no group
}

TEST(Entry, LockAndUnlockCountRunningOperations) {
    Entry entry(0, 0);
    // lock and unlock return the count after the change, and the entry stays busy until the last
    // of the nested operations has ended.
    EXPECT_EQ(entry.lock(), 1);
    EXPECT_EQ(entry.lock(), 2);
    EXPECT_TRUE(entry.isBusy());
    EXPECT_EQ(entry.unlock(), 1);
    EXPECT_EQ(entry.unlock(), 0);
    EXPECT_FALSE(entry.isBusy());
    // An unmatched unlock leaves the entry idle rather than below zero.
    EXPECT_EQ(entry.unlock(), 0);
    EXPECT_EQ(entry.useCount(), 0);
}

TEST(Entry, CopiesShareTheirTexts) {
    Entry entry(4, 3);
    entry.info.text1 = "shared";
    entry.timestamp = 99;
    entry.lock();
    const Entry copy(entry);
    // Equal data pointers show that the copy took a reference to the same characters. The count of
    // 2 stands for the original and the copy.
    EXPECT_EQ(copy.info.text1.data(), entry.info.text1.data());
    EXPECT_EQ(entry.info.text1.useCount(), 2);
    EXPECT_EQ(copy.timestamp, 99);
    // The count of running operations is copied like the other fields, so a copy taken from a
    // locked entry starts out busy.
    EXPECT_EQ(copy.useCount(), 1);
    EXPECT_EQ(copy.id, entry.id);
}

TEST(Entry, VirtualOperationsAreInTheHostsOrder) {
    // GCC gives the destructor two table entries (complete and deleting).
    EXPECT_EQ(testsupport::slotOf(&Entry::useCount), 2);
    EXPECT_EQ(testsupport::slotOf(&Entry::lock), 3);
    EXPECT_EQ(testsupport::slotOf(&Entry::unlock), 4);
}

// ---- EntryGroup -------------------------------------------------------------

TEST(EntryGroup, GrowsByGrowByOrATenth) {
    // A full group grows by 32 or by a tenth of its capacity, whichever is larger. At 320 both
    // steps are 32, giving 352; at 330 the tenth is 33 and wins, giving 363.
    const struct {
        int32_t reserved;
        int32_t grown;
    } cases[] = {{0, 32}, {1, 33}, {32, 64}, {100, 132}, {320, 352}, {330, 363}, {1000, 1100}};
    for (const auto& c : cases) {
        EntryGroup group;
        // reserve gives exactly the requested capacity, so the loop fills the group without
        // growing it and the next append is the one that must grow.
        group.reserve(c.reserved);
        for (int32_t i = 0; i < c.reserved; ++i)
            group.append(Entry(0, i));
        EXPECT_EQ(group.capacity(), c.reserved);
        group.append(Entry(0, c.reserved));
        EXPECT_EQ(group.capacity(), c.grown) << c.reserved;
        ASSERT_EQ(group.count(), c.reserved + 1);
        // Walks over the old entries as well as the new one, so an entry lost or misplaced during
        // the growth is found.
        for (int32_t i = 0; i <= c.reserved; ++i)
            ASSERT_EQ(group.at(i).slot, i);
    }
}

TEST(EntryGroup, MovingKeepsEveryField) {
    EntryGroup group;
    // Forty entries pass the first capacity of 32, so the block has already moved once before
    // reserve moves it again.
    for (int32_t i = 0; i < 40; ++i) {
        Entry entry(2, i);
        entry.info.text2 = std::to_string(i).c_str();
        entry.timestamp = 1000 + i;
        group.append(entry);
    }
    group.reserve(200);
    EXPECT_EQ(group.capacity(), 200);
    for (int32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(str(group.at(i).info.text2), std::to_string(i));
        EXPECT_EQ(group.at(i).timestamp, 1000 + i);
        // A single reference means that the move left no second holder behind in the old block.
        EXPECT_EQ(group.at(i).info.text2.useCount(), 1);
    }
    group.reserve(10);  // never shrinks
    EXPECT_EQ(group.capacity(), 200);
}

TEST(EntryGroup, AppendingItsOwnEntryWhileGrowing) {
    EntryGroup group;
    // With room for exactly one entry, the second append must grow the group while its argument
    // still lies in the old block.
    group.reserve(1);
    Entry first(1, 0);
    first.info.text1 = "self";
    group.append(first);
    group.append(group.at(0));  // the source moves with the block
    ASSERT_EQ(group.count(), 2);
    EXPECT_EQ(str(group.at(1).info.text1), "self");
    EXPECT_EQ(group.at(1).id, first.id);
}

TEST(EntryGroup, ClearDestroysTheEntries) {
    RefString text("held");
    EntryGroup group;
    Entry entry(0, 0);
    entry.info.text3 = text;
    group.append(entry);
    group.append(entry);
    // The four holders are the local text, the local entry and the two copies in the group.
    // Clearing the group must release the last two, which leaves 2.
    EXPECT_EQ(text.useCount(), 4);
    group.clear();
    EXPECT_EQ(group.count(), 0);
    EXPECT_EQ(text.useCount(), 2);
}

// ---- EntryTable: construction and lookups ------------------------------------

TEST(EntryTable, BuiltFromTheCapacityTable) {
    Table table;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        // These are assertions because the inner loop below uses the same number as its bound and
        // needs that many entries to exist.
        ASSERT_EQ(table.groupCapacity(g), kCapacityTable[g]);
        ASSERT_EQ(table.groupAt(g)->count(), kCapacityTable[g]);
        EXPECT_EQ(table.freeSlotCount(g), kCapacityTable[g]);
        EXPECT_EQ(table.oldestSlot(g), 0);
        for (int32_t j = 0; j < kCapacityTable[g]; ++j) {
            const Entry* entry = table.entryAt(g, j);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->id, static_cast<uint32_t>(g * 64 + j + 1));
            EXPECT_EQ(entry->group, g);
            EXPECT_EQ(entry->slot, j);
        }
    }
}

TEST(EntryTable, SmallGroupHoldsItsIds) {
    Table table(kSmall);
    EXPECT_EQ(table.groupAt(0)->count(), 3);
    EXPECT_EQ(table.entryAt(0, 0)->id, 1u);
    EXPECT_EQ(table.entryAt(0, 1)->id, 2u);
    EXPECT_EQ(table.entryAt(0, 2)->id, 3u);
    EXPECT_EQ(table.freeSlotCount(0), 3);
    EXPECT_EQ(table.oldestSlot(0), 0);
}

TEST(EntryTable, LookupsOutsideTheTable) {
    Table table(kSmall);
    // Covers a group below and above the range, a negative slot, and the first slot past the end
    // of several groups. Slot 64 is outside even in group 4, which has all 64.
    const struct {
        int32_t group, slot;
    } outside[] = {{-1, 0}, {8, 0}, {100, 0}, {0, -1}, {0, 3}, {1, 2}, {4, 64}, {7, 7}};
    for (const auto& c : outside)
        EXPECT_EQ(table.entryAt(c.group, c.slot), nullptr) << c.group << "," << c.slot;
    EXPECT_NE(table.entryAt(0, 2), nullptr);
    EXPECT_NE(table.entryAt(4, 63), nullptr);
    // An unknown group answers 0 or null. For oldestSlot 0 is also a valid slot number, so the
    // answer alone does not tell a caller that the group exists.
    for (int32_t g : {-1, 8, 1000}) {
        EXPECT_EQ(table.freeSlotCount(g), 0);
        EXPECT_EQ(table.oldestSlot(g), 0);
        EXPECT_EQ(table.groupCapacity(g), 0);
        EXPECT_EQ(table.groupAt(g), nullptr);
    }
}

TEST(EntryTable, TestCapacitiesAreClampedToTheGroupSize) {
    // The value -4 is raised to 0 and 65 is lowered to 64, the number of slots an id can address
    // within one group.
    Table table(EntryTable::CapacitiesForTesting{{-4, 65, 0, 1, 1, 1, 1, 1}});
    EXPECT_EQ(table.groupCapacity(0), 0);
    EXPECT_EQ(table.groupCapacity(1), 64);
    EXPECT_EQ(table.entryAt(0, 0), nullptr);
    EXPECT_EQ(table.freeSlotCount(0), 0);
    // A group without slots must not upset the search. Its oldest slot is still reported as 0,
    // although entryAt finds nothing there.
    EXPECT_EQ(table.updateOldest(), 0);
    EXPECT_EQ(table.oldestSlot(0), 0);
}

TEST(EntryTable, FreeSlotsHoldNothingAndAreNotBusy) {
    Table table(kSmall);
    setTimestamp(*table.entryAt(3, 0), 5);  // occupied
    table.entryAt(3, 2)->lock();            // busy
    // Group 3 has four slots: one is occupied and one is busy, which leaves 2. Unlocking brings
    // the busy one back, since it holds nothing.
    EXPECT_EQ(table.freeSlotCount(3), 2);
    table.entryAt(3, 2)->unlock();
    EXPECT_EQ(table.freeSlotCount(3), 3);
}

TEST(EntryTable, StorageOperationsAreInTheHostsOrder) {
    EXPECT_EQ(testsupport::slotOf(&EntryTable::entryAt), 0);
    EXPECT_EQ(testsupport::slotOf(&EntryTable::freeSlotCount), 1);
    EXPECT_EQ(testsupport::slotOf(&EntryTable::requestList), 4);
    EXPECT_EQ(testsupport::slotOf(&EntryTable::pump), 8);
    EXPECT_EQ(testsupport::slotOf(&EntryTable::updateOldest), 10);
}

// ---- updateOldest -----------------------------------------------------------

TEST(EntryTable, OldestIsTheSmallestTimestampWithTiesToTheLowerSlot) {
    // In the low word case a signed comparison would read 0xFFFFFFFF as -1 and pick slot 0, while
    // slot 1 with low word 0 is right. In the high word case slot 0 has the smaller low word, yet
    // slot 1 wins because its high word is 1 rather than 2.
    const struct {
        const char* what;
        int64_t timestamps[4];
        int32_t oldest;
    } cases[] = {
        {"all equal", {5, 5, 5, 5}, 0},
        {"last smallest", {9, 8, 7, 6}, 3},
        {"tie keeps the lower slot", {9, 2, 7, 2}, 1},
        {"negative is older", {0, 1, -1, 2}, 2},
        {"low word compares unsigned",
         {int64_t{0x1'FFFFFFFF}, int64_t{0x1'00000000}, int64_t{0x1'FFFFFFFF}, int64_t{0x2'00000000}},
         1},
        {"high word decides first", {int64_t{0x2'00000000}, int64_t{0x1'FFFFFFFF}, 0x7FFFFFFF'FFFFFFFF,
                                     int64_t{0x3'00000000}},
         1},
    };
    for (const auto& c : cases) {
        // Group 3 is used because it has exactly four slots in kSmall, one for each timestamp of a
        // case.
        Table table(kSmall);
        for (int32_t j = 0; j < 4; ++j)
            table.entryAt(3, j)->timestamp = c.timestamps[j];
        EXPECT_EQ(table.updateOldest(), 0);
        EXPECT_EQ(table.oldestSlot(3), c.oldest) << c.what;
    }
}

TEST(EntryTable, ExtendedSlotsAreNeverTheOldest) {
    Table table(kSmall);
    // Writing the field directly, unlike calling setTimestamp, leaves the slot counted as free;
    // the last check of this test depends on that.
    table.entryAt(1, 0)->timestamp = 50;
    table.entryAt(1, 1)->timestamp = 40;
    // The id addresses slot 5, so group 1 grows from 2 to 6 slots. The new entry has timestamp 1,
    // smaller than 40 and 50, and would win if extended slots were compared.
    ASSERT_NE(table.mergeItem(entryId(0, 5), extendedName(1, 1, "old")), nullptr);
    ASSERT_EQ(table.groupAt(1)->count(), 6);
    EXPECT_EQ(table.entryAt(1, 5)->timestamp, 1);
    table.updateOldest();
    EXPECT_EQ(table.oldestSlot(1), 1);
    // Slots 2-4 hold nothing but lie beyond the capacity: only 0 and 1 count.
    EXPECT_EQ(table.freeSlotCount(1), 2);
}

// ---- mergeItem ----------------------------------------------------------------

TEST(EntryTable, MergeRebuildsTheEntryFromItsName) {
    Table table(kSmall);
    const int64_t when = DateTime(2010, 3, 4, 5, 6, 0).ticks();
    // The name's group digit (6) differs from the id's group: the id wins.
    Entry* entry = table.mergeItem(entryId(3, 2), nameOf(6, when, "title", 77));
    ASSERT_EQ(entry, table.entryAt(3, 2));
    EXPECT_EQ(entry->group, 3);
    EXPECT_EQ(entry->slot, 2);
    EXPECT_EQ(entry->id, entryId(3, 2));
    EXPECT_EQ(entry->timestamp, when);
    // The date text is derived from the timestamp, down to the minute, and ends with
    // kEmptyFieldMark.
    EXPECT_EQ(str(entry->dateText), "2010-03-04 05:06" + std::string(kEmptyFieldMark));
    EXPECT_EQ(str(entry->info.text1), "title");
    EXPECT_EQ(entry->info.number, 77);
    // The name is kept as it was received, with group digit 6, although the entry itself belongs
    // to group 3.
    EXPECT_EQ(entry->nameText, nameOf(6, when, "title", 77));
    EXPECT_TRUE(entry->isOccupied());
    EXPECT_EQ(table.freeSlotCount(3), 3);
}

TEST(EntryTable, MergeSkipsItemsThatAddressNoSlot) {
    // Id 513 is 8 * 64 + 0 + 1, the first one past group 7. An extended item needs both a group
    // digit from 0 to 7 in its name and an id that is itself in range.
    const struct {
        const char* what;
        uint32_t id;
        RefString name;
    } cases[] = {
        {"id 0", 0, nameOf(0, 1, "a")},
        {"group 8", 513, nameOf(0, 1, "a")},
        {"far beyond", 0xFFFFFFFF, nameOf(0, 1, "a")},
        {"slot beyond a small group", entryId(0, 3), nameOf(0, 1, "a")},
        {"slot beyond any group", entryId(1, 63), nameOf(1, 1, "a")},
        {"extended, group digit 8", entryId(0, 0), extendedName(8, 1, "a")},
        {"extended, group digit below 0", entryId(0, 0), extendedName(-1, 1, "a")},
        {"extended, nothing after the prefix", entryId(0, 0), RefString(kListPrefix)},
        {"extended, one character after the prefix", entryId(0, 0),
         RefString((std::string(kListPrefix) + kFieldSeparator).c_str())},
        {"extended, id of group 8", 513, extendedName(0, 1, "a")},
    };
    for (const auto& c : cases) {
        Table table(kSmall);
        EXPECT_EQ(table.mergeItem(c.id, c.name), nullptr) << c.what;
        // A skipped item must leave no trace: no group has grown and no entry has received a name.
        for (int32_t g = 0; g < kGroupCount; ++g) {
            ASSERT_EQ(table.groupAt(g)->count(), kSmall.values[g]) << c.what;
            for (int32_t j = 0; j < kSmall.values[g]; ++j)
                ASSERT_TRUE(table.entryAt(g, j)->nameText.isEmpty()) << c.what;
        }
    }
}

TEST(EntryTable, BusyEntriesKeepTheirFieldsThroughListings) {
    Table table(kSmall);
    Entry* entry = table.mergeItem(entryId(0, 1), nameOf(0, 10, "before"));
    ASSERT_NE(entry, nullptr);
    // While the lock is held mergeItem returns null, so null does not always mean a bad id. The
    // next listing after the unlock brings the fields up to date.
    entry->lock();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(table.mergeItem(entryId(0, 1), nameOf(0, 20 + i, "after")), nullptr);
    EXPECT_EQ(str(entry->info.text1), "before");
    EXPECT_EQ(entry->timestamp, 10);
    entry->unlock();
    EXPECT_EQ(table.mergeItem(entryId(0, 1), nameOf(0, 30, "after")), entry);
    EXPECT_EQ(str(entry->info.text1), "after");
}

TEST(EntryTable, ExtendedItemGrowsItsGroup) {
    Table table(kSmall);
    const uint32_t id = entryId(0, 5);  // slot 5; group 0 has only 3 slots
    Entry* entry = table.mergeItem(id, extendedName(1, 42, "far"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(table.groupAt(1)->count(), 6);
    EXPECT_EQ(entry, table.entryAt(1, 5));
    // Growing up to slot 5 also creates slots 2 to 4. They are fresh entries with the regular ids
    // of their places, such as 64 + 2 + 1 = 67 for slot 2.
    for (int32_t j = 2; j < 5; ++j) {
        const Entry* fresh = table.entryAt(1, j);
        EXPECT_EQ(fresh->id, entryId(1, j));
        EXPECT_EQ(fresh->slot, j);
        EXPECT_EQ(fresh->group, 1);
        EXPECT_TRUE(fresh->nameText.isEmpty());
    }
    EXPECT_EQ(entry->group, 1);
    EXPECT_EQ(entry->slot, 5);
    // The id is 6, while the regular id of group 1, slot 5 would be 70. For extended entries the
    // group must therefore be read from the entry, not computed from its id.
    EXPECT_EQ(entry->id, id);  // the item keeps its own id
    EXPECT_EQ(entry->timestamp, 42);
    // The mark is added to the text in memory only; the stored name below stays without it.
    EXPECT_EQ(str(entry->info.text1), std::string("far") + kExtendedMark);
    EXPECT_EQ(entry->nameText, nameOf(1, 42, "far"));  // the prefix is cut off
    // The capacity stays at its configured value, and only the count shows the added slots.
    EXPECT_EQ(table.groupCapacity(1), 2);
    EXPECT_EQ(table.groupAt(0)->count(), 3);
}

TEST(EntryTable, ExtendedItemIntoAnExistingSlot) {
    Table table(kSmall);
    // Group 4 already has a slot 0, so the item overwrites that entry and nothing grows.
    Entry* entry = table.mergeItem(entryId(2, 0), extendedName(4, 8, "inside"));
    ASSERT_EQ(entry, table.entryAt(4, 0));
    EXPECT_EQ(table.groupAt(4)->count(), 64);
    EXPECT_EQ(str(entry->info.text1), std::string("inside") + kExtendedMark);
}

TEST(EntryTable, ExtendedGroupsStopAtSixtyFourSlots) {
    Table table(kSmall);
    ASSERT_NE(table.mergeItem(entryId(0, 63), extendedName(2, 1, "last")), nullptr);
    EXPECT_EQ(table.groupAt(2)->count(), 64);
    // Growing from 1 in steps of 32 would reach 33 and then 65, so the reservation has to be held
    // at 64.
    EXPECT_LE(table.groupAt(2)->capacity(), 64);
    EXPECT_EQ(table.entryAt(2, 64), nullptr);
    EXPECT_EQ(table.entryAt(2, 63)->id, entryId(0, 63));
}

TEST(EntryTable, ExtendedItemSkippedWhenAnEntryItTouchesIsBusy) {
    {
        // The id's own entry is busy.
        Table table(kSmall);
        // The id names group 0, slot 1, but the item would be written to group 3, slot 1. A lock
        // on either entry is enough to skip it.
        table.entryAt(0, 1)->lock();
        EXPECT_EQ(table.mergeItem(entryId(0, 1), extendedName(3, 1, "x")), nullptr);
        EXPECT_TRUE(table.entryAt(3, 1)->nameText.isEmpty());
    }
    {
        // The entry the item would overwrite is busy.
        Table table(kSmall);
        Entry* target = table.entryAt(3, 1);
        // Gives the target a recognisable text, so that a partial overwrite would show.
        target->info.text1 = "running";
        target->lock();
        EXPECT_EQ(table.mergeItem(entryId(0, 1), extendedName(3, 1, "x")), nullptr);
        EXPECT_EQ(str(target->info.text1), "running");
        EXPECT_TRUE(target->nameText.isEmpty());
    }
}

TEST(EntryTable, OnlyTheExactPrefixMarksAnExtendedItem) {
    Table table(kSmall);
    std::string upper = kListPrefix;
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // A plain name of group 0 that merely starts like the prefix in another
    // case: read as a plain item (its group digit is not a digit).
    const RefString name((upper + kFieldSeparator + str(nameOf(1, 1, "y"))).c_str());
    Entry* entry = table.mergeItem(entryId(0, 0), name);
    // Read as an extended item it would have landed in group 1, slot 0, so the returned pointer
    // tells the two readings apart.
    ASSERT_EQ(entry, table.entryAt(0, 0));
    EXPECT_EQ(table.groupAt(1)->count(), 2);
    EXPECT_EQ(entry->group, 0);
}

}  // namespace
}  // namespace sk
