// The entry store against the scripted host backend, with callbacks both
// queued for the host's dispatch and delivered inside the request call.
#include "store_harness.h"

#include "base/encoding.h"
#include "memory/system_heap.h"

#include <algorithm>
#include <string>

namespace sk::storetest {
namespace {

using host::FaultDelivery;
using host::RequestKind;

constexpr uint32_t kChunk = kMaxChunk;

// Only the status differs from a default Fault, so the answer is otherwise delivered in the
// ordinary way.
host::Fault statusFault(int32_t status) {
    host::Fault f;
    f.status = status;
    return f;
}

// ---- writes and reads ----------------------------------------------------------

TEST_P(StoreFixture, WriteThenReadMovesTheBytesInChunks) {
    // Three full chunks and a rest of 1234 bytes make four requests in each direction, which the
    // request counts below check.
    const std::vector<uint8_t> bytes = pattern(3 * kChunk + 1234);
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(2, 5, info("Level one"), bufferOf(bytes), &writer), 1);
    Entry* entry = store->entryAt(2, 5);
    // The entry is locked and already describes the new content when writeEntry returns, before
    // run() moves the chunks. This holds even when the open is answered inside the call.
    EXPECT_EQ(entry->useCount(), 1);
    EXPECT_EQ(entry->id, entryId(2, 5));
    EXPECT_EQ(entry->size, bytes.size());
    EXPECT_FALSE(entry->dateText.isEmpty());
    run();

    ASSERT_EQ(writer.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes[0].entry, entry);
    EXPECT_EQ(writer.outcomes[0].state, kWriteCompleted);
    EXPECT_EQ(backend.itemBytes(kStorageArea, entryId(2, 5)), bytes);
    EXPECT_EQ(backend.countRequests(RequestKind::kWriteChunk), 4);
    // The stored name reads back to the entry's texts.
    const std::wstring name = backend.itemName(kStorageArea, entryId(2, 5));
    Entry parsed(2, 5);
    // The conversion takes its length in bytes, so the count of two-byte units is doubled.
    parsed.nameText = utf16ToUtf8(name.c_str(), static_cast<int32_t>(name.size() * 2));
    parseName(parsed);
    EXPECT_EQ(parsed.info.text1, "Level one");
    EXPECT_EQ(parsed.info.number, -12345);
    EXPECT_EQ(parsed.timestamp, entry->timestamp);

    RecordingReadListener reader;
    ASSERT_EQ(store->readEntry(2, 5, &reader), 1);
    run();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kReadCompleted);
    EXPECT_EQ(reader.outcomes[0].bytes, bytes);
    EXPECT_EQ(backend.countRequests(RequestKind::kReadChunk), 4);
    const float size = static_cast<float>(bytes.size());
    // Progress is told before each chunk with the share already moved, so four chunks give 0, 1, 2
    // and 3 chunks over the size. The full 1.0 is not reported; the finished call stands for it.
    EXPECT_EQ(reader.fractions, (std::vector<float>{0.0f, kChunk / size, 2 * kChunk / size, 3 * kChunk / size}));
    expectNothingLocked();
    EXPECT_EQ(backend.openHandleCount(), 0);
}

// The end is found by counting bytes, not by waiting for a short or empty chunk. With 2 * kChunk
// bytes, a third request would mean the count was not used.
TEST_P(StoreFixture, AnExactMultipleOfTheChunkNeedsNoExtraRequest) {
    const std::vector<uint8_t> bytes = pattern(2 * kChunk);
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(0, 0, info("exact"), bufferOf(bytes), &writer), 1);
    run();
    EXPECT_EQ(backend.countRequests(RequestKind::kWriteChunk), 2);
    RecordingReadListener reader;
    ASSERT_EQ(store->readEntry(0, 0, &reader), 1);
    run();
    EXPECT_EQ(backend.countRequests(RequestKind::kReadChunk), 2);
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].bytes, bytes);
}

TEST_P(StoreFixture, AnEmptyWriteCompletesAndLeavesNothingToRead) {
    RecordingWriteListener writer;
    // Writing nothing still creates the stored item, but its entry has size 0, the same as a fresh
    // entry, so the read below is refused without a request.
    ASSERT_EQ(store->writeEntry(1, 1, info("empty"), bufferOf({}), &writer), 1);
    run();
    ASSERT_EQ(writer.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes[0].state, kWriteCompleted);
    EXPECT_TRUE(backend.hasItem(kStorageArea, entryId(1, 1)));
    RecordingReadListener reader;
    EXPECT_EQ(store->readEntry(1, 1, &reader), 0);  // size 0
}

// ---- refusals that send nothing ------------------------------------------------

TEST_P(StoreFixture, RefusedOperationsSendNothing) {
    RecordingReadListener reader;
    RecordingWriteListener writer;
    // Fresh entries: size 0.
    EXPECT_EQ(store->readEntry(0, 0, &reader), 0);
    // Outside the table.
    for (auto [group, slot] : {std::pair{-1, 0}, {8, 0}, {0, -1}, {0, 16}, {0, 64}, {100, 100}}) {
        // The pairs probe just outside each bound: group 8 follows the last group 7, and slot 16
        // follows group 0's last slot. Negative indexes are refused too.
        EXPECT_EQ(store->readEntry(group, slot, &reader), 0) << group << "," << slot;
        EXPECT_EQ(store->removeEntry(group, slot), 0) << group << "," << slot;
        ByteBuffer* buffer = bufferOf(pattern(10));
        EXPECT_EQ(store->writeEntry(group, slot, info("x"), buffer, &writer), 0) << group << "," << slot;
        // A refused write does not take the buffer over, so every round frees its own.
        deleteByteBuffer(buffer);
    }
    // A null buffer, texts that would not read back.
    EXPECT_EQ(store->writeEntry(0, 0, info("x"), nullptr, &writer), 0);
    // The first text holds a control character that would break up the stored name, the second
    // ends in a UTF-8 lead byte without its continuation. Neither could be read back as written.
    for (const char* bad : {"has\x1F" "separator", "bad utf8 \xC3"}) {
        ByteBuffer* buffer = bufferOf(pattern(10));
        EXPECT_EQ(store->writeEntry(0, 0, info(bad), buffer, &writer), 0) << bad;
        EXPECT_EQ(buffer->length, 10);  // still the caller's
        deleteByteBuffer(buffer);
    }
    // This covers all the calls above at once: each refusal is decided before anything reaches the
    // host.
    EXPECT_EQ(backend.requestCount(), 0);
    expectNothingLocked();
}

TEST_P(StoreFixture, ABusyEntryRefusesEveryOperation) {
    RecordingWriteListener writer;
    // Holding the open's answer keeps the write unfinished in both delivery modes. Without it, the
    // immediate mode would already be past its open when the refusals are tried.
    backend.scriptFault(RequestKind::kOpenWrite, [] {
        host::Fault f;
        f.delivery = FaultDelivery::kHold;
        return f;
    }());
    ASSERT_EQ(store->writeEntry(3, 3, info("busy"), bufferOf(pattern(100)), &writer), 1);
    // The count is taken after the first write has sent its open, so any growth would come from
    // one of the refused calls.
    const int32_t sent = backend.requestCount();
    RecordingReadListener reader;
    ByteBuffer* buffer = bufferOf(pattern(5));
    EXPECT_EQ(store->readEntry(3, 3, &reader), 0);
    EXPECT_EQ(store->writeEntry(3, 3, info("again"), buffer, &writer), 0);
    EXPECT_EQ(store->removeEntry(3, 3), 0);
    EXPECT_EQ(backend.requestCount(), sent);
    // The second write was refused and left its buffer here; the first write's buffer went to the
    // store when it was accepted.
    deleteByteBuffer(buffer);
    backend.releaseHeld();
    run();
    ASSERT_EQ(writer.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes[0].state, kWriteCompleted);
    expectNothingLocked();
}

// ---- refused opens, broken answers ---------------------------------------------

TEST_P(StoreFixture, RefusedOpensFinishWithTheirStateOnTheNextPump) {
    // A refusal and a missing item keep their own states; anything else
    // the service answers is a failure.
    struct Case {
        // The fourth row pairs status 0 with a null handle: an open that claims success but gives
        // nothing to work with must end as a failure, not go on to its chunks.
        int32_t status;
        bool nullHandle;
        int32_t readState;
        int32_t writeState;
    } cases[] = {{1, false, kReadRefused, kWriteRefused},     {2, false, kNotFound, kNotFound},
                 {3, false, kTransferFailed, kTransferFailed}, {0, true, kTransferFailed, kTransferFailed},
                 {7, false, kTransferFailed, kTransferFailed}, {-1, false, kTransferFailed, kTransferFailed}};
    for (const Case& c : cases) {
        host::Fault f = statusFault(c.status);
        f.nullHandle = c.nullHandle ? 1 : 0;
        backend.putItem(kStorageArea, entryId(0, 1), L"", pattern(10).data(), 10);
        // No listing runs here, so the size is set by hand; with size 0 the read would be refused
        // at the call and its scripted fault would stay unused.
        store->entryAt(0, 1)->size = 10;
        backend.scriptFault(RequestKind::kOpenRead, f);
        backend.scriptFault(RequestKind::kOpenWrite, f);
        RecordingReadListener reader;
        RecordingWriteListener writer;
        ASSERT_EQ(store->readEntry(0, 1, &reader), 1);
        // Read and write use different slots, since the read keeps entry 0:1 locked until run()
        // delivers its end.
        ASSERT_EQ(store->writeEntry(0, 2, info("refused"), bufferOf(pattern(10)), &writer), 1);
        run();
        ASSERT_EQ(reader.outcomes.size(), 1u) << c.status;
        EXPECT_EQ(reader.outcomes[0].state, c.readState) << c.status;
        ASSERT_EQ(writer.outcomes.size(), 1u) << c.status;
        EXPECT_EQ(writer.outcomes[0].state, c.writeState) << c.status;
        expectNothingLocked();
        EXPECT_EQ(backend.openHandleCount(), 0) << c.status;
    }
}

// Sizes a caller chooses never end the process: a buffer that cannot be had
// is null, a read that would need one starts nothing, and content beyond
// the limit is refused before anything is allocated.
HLOCAL WINAPI refuseLargeBlocks(UINT flags, SIZE_T bytes) {
    return bytes > (1u << 20) ? nullptr : ::LocalAlloc(flags, bytes);
}

TEST_P(StoreFixture, BuffersThatCannotBeHadAreAnswersNotTheEndOfTheProcess) {
    // The size has to exceed the 1 MiB ceiling above for the refused allocation to happen at all.
    const std::vector<uint8_t> bytes = pattern(2 * kMaxChunk + 3);
    putEntryItem(5, 1, info("large"), bytes);
    store->requestList();
    run();
    ASSERT_EQ(store->entryAt(5, 1)->size, bytes.size());

    // The replacement applies beyond this store, so it is undone below before the second read. The
    // checks in between are EXPECTs, because a fatal one would return with the failing allocator
    // still in place.
    const LocalAllocFunction previous = setLocalAllocForTesting(&refuseLargeBlocks);
    EXPECT_EQ(newByteBuffer(static_cast<int32_t>(bytes.size())), nullptr);
    const int32_t sent = backend.requestCount();
    RecordingReadListener reader;
    EXPECT_EQ(store->readEntry(5, 1, &reader), 0);
    EXPECT_EQ(backend.requestCount(), sent) << "a read without its buffer sent a request";
    // A read that starts nothing must also leave the entry unlocked, or the retry below would be
    // refused as busy.
    EXPECT_FALSE(store->entryAt(5, 1)->isBusy());
    ByteBuffer* small = newByteBuffer(100);
    EXPECT_NE(small, nullptr) << "small buffers still come";
    deleteByteBuffer(small);
    setLocalAllocForTesting(previous);

    // The same call now succeeds, which shows that the refusal left no trace in the entry.
    ASSERT_EQ(store->readEntry(5, 1, &reader), 1);
    run();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kReadCompleted);
    EXPECT_EQ(reader.outcomes[0].bytes, bytes);
}

TEST_P(StoreFixture, ContentAndTextsBeyondTheirLimitsAreRefusedAtTheCall) {
    RecordingWriteListener writer;
    // One buffer serves two calls: the refused write leaves it here, and the accepted one takes it
    // over.
    ByteBuffer* buffer = bufferOf(pattern(10));
    const int32_t sent = backend.requestCount();
    // The length alone is read: nothing of the bytes behind it.
    buffer->length = static_cast<int32_t>(kMaxEntryContent) + 1;
    EXPECT_EQ(store->writeEntry(6, 0, info("too large"), buffer, &writer), 0);
    // The true length goes back before the buffer is used for real or could be freed.
    buffer->length = 10;
    // The limit is inclusive: a text of exactly kMaxTextBytes is written, and one more byte is
    // refused.
    const std::string longest(kMaxTextBytes, 't');
    EXPECT_EQ(store->writeEntry(6, 0, info("fits", longest.c_str()), buffer, &writer), 1);
    run();
    ByteBuffer* again = bufferOf(pattern(10));
    EXPECT_EQ(store->writeEntry(6, 1, info("too long", (longest + "t").c_str()), again, &writer), 0);
    deleteByteBuffer(again);
    ASSERT_EQ(writer.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes[0].state, kWriteCompleted);
    // Only the fitting write got as far as an open; the oversized content and the overlong text
    // were turned away before it.
    EXPECT_EQ(backend.countRequests(host::RequestKind::kOpenWrite), 1);
    EXPECT_GT(backend.requestCount(), sent);

    // An entry the service lists as larger than an entry may hold is not
    // read.
    putEntryItem(6, 2, info("listed large"), pattern(10));
    store->requestList();
    run();
    // The size is raised in the entry after the listing, so the item itself stays 10 bytes and the
    // refusal can only come from the size the entry claims.
    store->entryAt(6, 2)->size = kMaxEntryContent + 1;
    RecordingReadListener reader;
    EXPECT_EQ(store->readEntry(6, 2, &reader), 0);
}

// A text that is the empty-field mark alone is kept empty, as a listing
// reads it back.
TEST_P(StoreFixture, ATextOfTheMarkAloneIsKeptEmpty) {
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(6, 3, info(kEmptyFieldMark, "", "x"), bufferOf(pattern(4)), &writer), 1);
    // The mark is already dropped when the write starts, so the entry agrees with what a later
    // listing will say.
    EXPECT_TRUE(store->entryAt(6, 3)->info.text1.isEmpty());
    run();
    // A changed third text shows whether the listing really refills the entry. Without it, the
    // empty first text could simply be the value left by the write.
    store->entryAt(6, 3)->info.text3 = "changed";
    store->requestList();
    run();
    EXPECT_TRUE(store->entryAt(6, 3)->info.text1.isEmpty());
    EXPECT_TRUE(store->entryAt(6, 3)->info.text2.isEmpty());
    EXPECT_EQ(store->entryAt(6, 3)->info.text3, "x");
}

// stateForStatus takes the direction, the host's status and the state to keep. Statuses 1 to 3 map
// to an end state; for 0 and 9 the state passed in comes back unchanged.
TEST(TransferStates, StatusMapping) {
    struct Case {
        bool read;
        int32_t status;
        int32_t state;
    } cases[] = {{true, 1, kReadRefused},   {true, 2, kNotFound},  {true, 3, kTransferFailed},
                 {false, 1, kWriteRefused}, {false, 2, kNotFound}, {false, 3, kTransferFailed},
                 {true, 0, kReading},       {false, 9, kWriting}};
    for (const Case& c : cases)
        EXPECT_EQ(stateForStatus(c.read, c.status, c.read ? kReading : kWriting), c.state)
            << c.read << " " << c.status;
}

TEST_P(StoreFixture, ShortAndOverlongChunksStillMoveExactlyTheBytes) {
    // One chunk and 500 bytes would normally take two requests. After a first answer of 1000
    // bytes, kChunk - 500 remain, so the next request must continue at offset 1000 and not at
    // kChunk.
    const std::vector<uint8_t> bytes = pattern(kChunk + 500);
    putEntryItem(4, 2, info("chunky"), bytes);
    store->requestList();
    run();
    ASSERT_EQ(store->entryAt(4, 2)->size, bytes.size());

    host::Fault shortChunk;
    shortChunk.chunkBytes = 1000;
    host::Fault longChunk;
    // This count is larger than the whole item. Added up as it stands, it would push the position
    // past the end of the buffer, so it has to be limited to what was still due.
    longChunk.chunkBytes = static_cast<int32_t>(10 * kChunk);
    backend.scriptFault(RequestKind::kReadChunk, shortChunk);
    backend.scriptFault(RequestKind::kReadChunk, longChunk);
    backend.scriptFault(RequestKind::kReadChunk, longChunk);
    RecordingReadListener reader;
    ASSERT_EQ(store->readEntry(4, 2, &reader), 1);
    run();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kReadCompleted);
    EXPECT_EQ(reader.outcomes[0].bytes, bytes);
    // Even with an overlong count, no progress call may report the whole size or more.
    for (float f : reader.fractions) {
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }

    // The same faults on the write side: the store must resend from where the short chunk stopped,
    // and the stored bytes must match exactly.
    backend.scriptFault(RequestKind::kWriteChunk, shortChunk);
    backend.scriptFault(RequestKind::kWriteChunk, longChunk);
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(4, 3, info("chunky write"), bufferOf(bytes), &writer), 1);
    run();
    ASSERT_EQ(writer.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes[0].state, kWriteCompleted);
    EXPECT_EQ(backend.itemBytes(kStorageArea, entryId(4, 3)), bytes);
}

TEST_P(StoreFixture, AChunkOfNothingFailsTheTransferInsteadOfRepeatingForever) {
    putEntryItem(5, 0, info("stuck"), pattern(3000));
    store->requestList();
    run();
    host::Fault nothing;
    // A successful answer that moved nothing leaves the position where it was, so simply asking
    // again could go on without end.
    nothing.chunkBytes = 0;
    backend.scriptFault(RequestKind::kReadChunk, nothing);
    backend.scriptFault(RequestKind::kWriteChunk, nothing);
    RecordingReadListener reader;
    RecordingWriteListener writer;
    ASSERT_EQ(store->readEntry(5, 0, &reader), 1);
    ASSERT_EQ(store->writeEntry(5, 1, info("stuck write"), bufferOf(pattern(3000)), &writer), 1);
    run(50);
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kTransferFailed);
    ASSERT_EQ(writer.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes[0].state, kTransferFailed);
    EXPECT_FALSE(backend.hasItem(kStorageArea, entryId(5, 1)));  // abandoned, not committed
    // The transfer ends on the first empty answer and does not try the chunk again.
    EXPECT_LE(backend.countRequests(RequestKind::kReadChunk), 1);
}

TEST_P(StoreFixture, AFailedWriteLeavesTheStoredItemAsItWas) {
    const std::vector<uint8_t> old = pattern(5000, 7);
    putEntryItem(6, 6, info("old"), old);
    // Both the bytes and the name are compared, since a write replaces the two together and a
    // failure must leave both.
    const std::wstring oldName = backend.itemName(kStorageArea, entryId(6, 6));

    // A chunk refused halfway, then a refused commit.
    host::Fault refusedChunk;
    refusedChunk.chunkBytes = 0;
    host::Fault failedCommit = statusFault(3);
    // The two faults stop the write at different points: one while chunks are moving, the other
    // after all of them have been sent. In both cases the old item must still be there, so only a
    // successful commit may replace it.
    for (auto [kind, fault] :
         {std::pair{RequestKind::kWriteChunk, refusedChunk}, {RequestKind::kCloseWrite, failedCommit}}) {
        backend.scriptFault(kind, fault);
        RecordingWriteListener writer;
        ASSERT_EQ(store->writeEntry(6, 6, info("new"), bufferOf(pattern(3 * kChunk, 9)), &writer), 1);
        run();
        ASSERT_EQ(writer.outcomes.size(), 1u);
        EXPECT_EQ(writer.outcomes[0].state, kTransferFailed) << static_cast<int>(kind);
        EXPECT_EQ(backend.itemBytes(kStorageArea, entryId(6, 6)), old);
        EXPECT_EQ(backend.itemName(kStorageArea, entryId(6, 6)), oldName);
        expectNothingLocked();
    }
}

TEST_P(StoreFixture, AFailedWriteLeavesTheEntryDescribingTheStoredItem) {
    const std::vector<uint8_t> old = pattern(5000, 7);
    putEntryItem(6, 7, info("old"), old);
    store->requestList();
    run();
    // A copy, not a reference: the failing write changes the entry itself while it runs.
    const Entry before = *store->entryAt(6, 7);

    backend.scriptFault(RequestKind::kCloseWrite, statusFault(3));
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(6, 7, info("new"), bufferOf(pattern(100, 9)), &writer), 1);
    run();
    ASSERT_EQ(writer.outcomes.size(), 1u);
    ASSERT_EQ(writer.outcomes[0].state, kTransferFailed);
    const Entry* entry = store->entryAt(6, 7);
    // The write put its own texts, size and date into the entry at the start, so these checks show
    // that the failure put the old ones back.
    EXPECT_EQ(entry->info.text1, "old");
    EXPECT_EQ(entry->size, before.size);
    EXPECT_EQ(entry->timestamp, before.timestamp);
    EXPECT_EQ(entry->dateText, before.dateText);

    // A read after the failure still gets the whole stored item.
    RecordingReadListener reader;
    // The read takes its length from the entry. Had the failed write's size of 100 stayed, only
    // 100 of the stored 5000 bytes would come back.
    ASSERT_EQ(store->readEntry(6, 7, &reader), 1);
    run();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kReadCompleted);
    EXPECT_EQ(reader.outcomes[0].bytes, old);
    expectNothingLocked();
}

// ---- callbacks out of order, repeated or unknown --------------------------------

TEST_P(StoreFixture, CallbacksForUnknownRequestsChangeNothing) {
    host::Fault wrongId;
    // The open's answer now carries an id that no request has, so the store cannot match it to the
    // write.
    wrongId.requestIdDelta = 1000;
    backend.scriptFault(RequestKind::kOpenWrite, wrongId);
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(7, 0, info("lost answer"), bufferOf(pattern(100)), &writer), 1);
    // A fixed number of frames is used because this write cannot end: its answer was lost and the
    // clock is not moved past any time-out.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_TRUE(writer.outcomes.empty());
    EXPECT_EQ(store->runningWrites(), 1);
    EXPECT_EQ(store->entryAt(7, 0)->useCount(), 1);
    // An answer with a wrong id must not be taken for the open that is waiting, or chunks would
    // follow it.
    EXPECT_EQ(backend.countRequests(RequestKind::kWriteChunk), 0);
}

TEST_P(StoreFixture, HeldAndReorderedOpensStillFinishEveryTransferOnce) {
    std::vector<RecordingReadListener> readers(3);
    host::Fault hold;
    hold.delivery = FaultDelivery::kHold;
    for (int32_t s = 0; s < 3; ++s) {
        // Sizes 2000, 2001 and 2002 with seeds 0, 1 and 2 make the items distinct, so an answer
        // handed to the wrong read would show in its bytes.
        putEntryItem(1, s, info("item"), pattern(2000 + static_cast<size_t>(s), static_cast<uint32_t>(s)));
        // Each scripted fault applies to one request, so three are needed to hold all three opens.
        backend.scriptFault(RequestKind::kOpenRead, hold);
    }
    store->requestList();
    run();
    for (int32_t s = 0; s < 3; ++s)
        ASSERT_EQ(store->readEntry(1, s, &readers[static_cast<size_t>(s)]), 1);
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(store->runningReads(), 3);
    // The last open is answered first. Matching answers by their order of arrival would cross the
    // reads; they have to be matched by request id.
    backend.releaseHeldReversed();
    run();
    for (int32_t s = 0; s < 3; ++s) {
        const auto& r = readers[static_cast<size_t>(s)];
        ASSERT_EQ(r.outcomes.size(), 1u) << s;
        EXPECT_EQ(r.outcomes[0].state, kReadCompleted);
        EXPECT_EQ(r.outcomes[0].bytes, pattern(2000 + static_cast<size_t>(s), static_cast<uint32_t>(s)));
    }
    expectNothingLocked();
}

TEST_P(StoreFixture, RepeatedAnswersAreCountedOnce) {
    const std::vector<uint8_t> bytes = pattern(2 * kChunk + 10);
    putEntryItem(2, 0, info("twice"), bytes);
    store->requestList();
    run();
    host::Fault twice;
    // The second copy of each answer is kept back until releaseHeld(), so it turns up when its
    // request has already been dealt with.
    twice.delivery = FaultDelivery::kDuplicate;
    backend.scriptFault(RequestKind::kOpenRead, twice);
    backend.scriptFault(RequestKind::kReadChunk, twice);
    RecordingReadListener reader;
    ASSERT_EQ(store->readEntry(2, 0, &reader), 1);
    frame();
    backend.releaseHeld();  // the copies arrive while the next chunk is due
    run();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kReadCompleted);
    // If a repeated chunk answer were counted again, the position would jump ahead and part of the
    // content would be skipped, which this comparison would catch.
    EXPECT_EQ(reader.outcomes[0].bytes, bytes);
}

TEST_P(StoreFixture, ADetachedListenerIsNotTold) {
    putEntryItem(3, 1, info("quiet"), pattern(kChunk * 2));
    store->requestList();
    run();
    RecordingReadListener reader;
    RecordingWriteListener writer;
    ASSERT_EQ(store->readEntry(3, 1, &reader), 1);
    ASSERT_EQ(store->writeEntry(3, 2, info("quiet write"), bufferOf(pattern(100)), &writer), 1);
    // Detaching silences the listener without stopping the work: the read still runs to its end
    // and the write is still committed, as the checks after run() show.
    store->detachReadListener(&reader);
    store->detachWriteListener(&writer);
    run();
    EXPECT_TRUE(reader.outcomes.empty());
    EXPECT_TRUE(reader.fractions.empty());
    EXPECT_TRUE(writer.outcomes.empty());
    EXPECT_EQ(store->runningReads(), 0);
    EXPECT_TRUE(backend.hasItem(kStorageArea, entryId(3, 2)));
    expectNothingLocked();
}

// ---- listing ------------------------------------------------------------------

TEST_P(StoreFixture, ListingMergesItemsAndSkipsThoseThatAddressNoSlot) {
    CountingTableListener table;
    // The counter expects one call for a whole listing, not one for each item merged.
    store->setTableListener(&table);
    putEntryItem(0, 3, info("kept"), pattern(77));
    putEntryItem(7, 15, info("last"), pattern(5));
    // Ids outside the table, a slot past the group's capacity, a foreign name.
    backend.putItem(kStorageArea, 0, L"zero", nullptr, 0);
    backend.putItem(kStorageArea, 513, L"beyond", nullptr, 0);
    backend.putItem(kStorageArea, entryId(2, 40), L"far slot", nullptr, 0);
    backend.putItem(kStorageArea, 0xFFFFFFFFu, L"huge", nullptr, 0);
    backend.putItem(kStorageArea, entryId(5, 5), L"not a name at all", pattern(3).data(), 3);
    store->requestList();
    run();
    EXPECT_EQ(table.calls, 1);
    EXPECT_EQ(store->entryAt(0, 3)->info.text1, "kept");
    EXPECT_EQ(store->entryAt(0, 3)->size, 77u);
    EXPECT_EQ(store->entryAt(7, 15)->info.text1, "last");
    // An item with an ordinary name does not extend its group, so the slot past the capacity stays
    // absent. Compare the extended item in the growth test further down.
    EXPECT_EQ(store->entryAt(2, 40), nullptr);
    // The id addresses a real slot although the name cannot be parsed; the entry must still carry
    // the id that belongs to its place.
    EXPECT_EQ(store->entryAt(5, 5)->id, entryId(5, 5));
    EXPECT_EQ(store->freeSlotCount(0), kCapacityTable[0] - 1);
    // The listener is a local object, so the store has to forget it before the test returns.
    store->setTableListener(nullptr);
}

TEST_P(StoreFixture, AListedSizeTooLargeForAnyBufferIsNotRead) {
    putEntryItem(1, 9, info("liar"), pattern(10));
    // The listed size of 4026531840 does not fit an int32_t, the type of a buffer's length, and
    // would turn negative if converted.
    backend.setListedSize(kStorageArea, entryId(1, 9), 0xF0000000u);
    store->requestList();
    run();
    RecordingReadListener reader;
    EXPECT_EQ(store->readEntry(1, 9, &reader), 0);
}

TEST_P(StoreFixture, AListingThatGrowsAGroupKeepsItsRunningTransfersOnTheirEntries) {
    putEntryItem(1, 0, info("busy"), pattern(10));
    store->requestList();
    run();
    // An extended item whose id names a slot far past the group's end: the
    // listing adds slots to group 1 while its slot 0 is being read.
    putExtendedItem(entryId(1, 20), 1, info("far"), {});

    RecordingReadListener reader;
    // The read starts before the listing, so the group grows under a running transfer in both
    // delivery modes.
    ASSERT_EQ(store->readEntry(1, 0, &reader), 1);
    store->requestList();
    run();
    // Slot 20 needs a group of at least 21 slots. Without this growth the test would prove nothing
    // about the entries staying valid.
    ASSERT_GT(store->groupAt(1)->count(), 20);
    ASSERT_EQ(reader.outcomes.size(), 1u);
    // The entry told to the listener must be the one the table holds now. A transfer that kept a
    // pointer into storage replaced by the growth would fail here.
    EXPECT_EQ(reader.outcomes[0].entry, store->entryAt(1, 0));
    EXPECT_EQ(reader.outcomes[0].state, kReadCompleted);
    expectNothingLocked();
}

// ---- extended slots -------------------------------------------------------------

TEST_P(StoreFixture, AWriteIntoAnExtendedSlotIsRefusedWhileReadAndRemoveStillWork) {
    // Another host's item shows in slot 24 of group 7, past its 16 slots.
    ASSERT_LT(kCapacityTable[7], 25);
    const std::vector<uint8_t> foreign = pattern(40, 3);
    putExtendedItem(entryId(7, 24), 7, info("foreign"), foreign);
    store->requestList();
    run();
    ASSERT_NE(store->entryAt(7, 24), nullptr);
    ASSERT_TRUE(store->entryAt(7, 24)->isOccupied());

    // The count is taken after the listing, so any request sent by the refused write would show.
    const int32_t sent = backend.requestCount();
    ByteBuffer* buffer = bufferOf(pattern(10));
    RecordingWriteListener writer;
    const uint8_t started = store->writeEntry(7, 24, info("mine"), buffer, &writer);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(backend.requestCount(), sent);
    if (started == 0) {
        EXPECT_EQ(buffer->length, 10);  // still the caller's
        deleteByteBuffer(buffer);
    }
    run();
    const Entry* entry = store->entryAt(7, 24);
    // Listing adds the mark to an extended item's first text; the refused write must not have put
    // its own text there.
    EXPECT_EQ(entry->info.text1, (std::string("foreign") + kExtendedMark).c_str());
    EXPECT_EQ(entry->id, entryId(7, 24));
    EXPECT_EQ(backend.itemBytes(kStorageArea, entryId(7, 24)), foreign);
    expectNothingLocked();

    RecordingReadListener reader;
    ASSERT_EQ(store->readEntry(7, 24, &reader), 1);
    run();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kReadCompleted);
    EXPECT_EQ(reader.outcomes[0].bytes, foreign);

    // Removal stays allowed for an extended slot. Afterwards the slot itself is still in the
    // table, only empty, so entryAt below still finds an entry.
    ASSERT_EQ(store->removeEntry(7, 24), 1);
    run();
    EXPECT_FALSE(backend.hasItem(kStorageArea, entryId(7, 24)));
    EXPECT_FALSE(store->entryAt(7, 24)->isOccupied());
    expectNothingLocked();
}

// A clock the tests move by hand.
uint32_t g_fakeTicks = 0;
// The store takes its clock as a function pointer, which is why the tick count sits in a global.
// It keeps its value from test to test, so a test that depends on the start value sets it first.
uint32_t fakeTicks() { return g_fakeTicks; }

// ---- removal ------------------------------------------------------------------

TEST_P(StoreFixture, RemovalResetsTheEntryOrUnlocksItOnFailure) {
    putEntryItem(4, 4, info("doomed"), pattern(20));
    putEntryItem(4, 5, info("survivor"), pattern(20));
    store->requestList();
    run();
    // The difference is checked later, not an absolute number, since the second item keeps its
    // slot.
    const int32_t freeBefore = store->freeSlotCount(4);

    ASSERT_EQ(store->removeEntry(4, 4), 1);
    // Locked until the answer arrives (at once when delivered immediately).
    EXPECT_EQ(store->entryAt(4, 4)->useCount(), GetParam() == host::DeliveryMode::kQueued ? 1 : 0);
    run();
    Entry* removed = store->entryAt(4, 4);
    EXPECT_TRUE(removed->info.text1.isEmpty());
    EXPECT_TRUE(removed->dateText.isEmpty());
    EXPECT_EQ(removed->size, 0u);
    // A reset clears the contents but keeps the id, which belongs to the slot and not to the item
    // that was in it.
    EXPECT_EQ(removed->id, entryId(4, 4));
    EXPECT_EQ(removed->useCount(), 0);
    EXPECT_EQ(store->freeSlotCount(4), freeBefore + 1);
    EXPECT_FALSE(backend.hasItem(kStorageArea, entryId(4, 4)));

    // The second removal is refused by the host, so the entry must keep its texts and only lose
    // its lock.
    backend.scriptFault(RequestKind::kRemove, statusFault(3));
    ASSERT_EQ(store->removeEntry(4, 5), 1);
    run();
    EXPECT_EQ(store->entryAt(4, 5)->info.text1, "survivor");
    EXPECT_EQ(store->entryAt(4, 5)->useCount(), 0);
    EXPECT_EQ(store->runningRemovals(), 0);
}

TEST_P(StoreFixture, WipeRemovesEveryListedItemAndLetsEarlierRemovalsFinish) {
    for (int32_t g = 0; g < 3; ++g)
        putEntryItem(g, 1, info("wiped"), pattern(10));
    store->requestList();
    run();
    host::Fault hold;
    hold.delivery = FaultDelivery::kHold;
    // Only the first removal is held, so the single removal is still waiting when the wipe begins
    // and ends. Its late answer must find its own request and unlock its entry.
    backend.scriptFault(RequestKind::kRemove, hold);
    ASSERT_EQ(store->removeEntry(0, 1), 1);
    store->removeAllEntries();
    // Answered inside the request when delivered immediately.
    EXPECT_EQ(store->wipeMode(), GetParam() == host::DeliveryMode::kQueued);
    run();
    backend.releaseHeld();
    run();
    EXPECT_EQ(backend.itemCount(kStorageArea), 0);
    EXPECT_EQ(store->runningRemovals(), 0);
    EXPECT_FALSE(store->wipeMode());
    expectNothingLocked();
}

// ---- wiping ---------------------------------------------------------------------

TEST_P(StoreFixture, AnEntryWrittenAfterAWipeSurvivesTheNextListing) {
    for (int32_t g = 0; g < 3; ++g)
        putEntryItem(g, 1, info("wiped"), pattern(10));
    store->requestList();
    run();
    store->removeAllEntries();
    run();
    ASSERT_EQ(backend.itemCount(kStorageArea), 0);

    // These bytes are written after the wipe is over; only the three wiped items may ever have
    // been removed.
    const std::vector<uint8_t> bytes = pattern(500, 4);
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(3, 3, info("after the wipe"), bufferOf(bytes), &writer), 1);
    run();
    ASSERT_EQ(writer.outcomes.size(), 1u);
    ASSERT_EQ(writer.outcomes[0].state, kWriteCompleted);
    // Two listings, because a wipe that stayed in force could strike at the first or at any later
    // one.
    for (int round = 0; round < 2; ++round) {
        store->requestList();
        run();
    }
    EXPECT_TRUE(backend.hasItem(kStorageArea, entryId(3, 3)));
    // The count stays at the wipe's own three removals, so neither listing sent a fourth.
    EXPECT_EQ(backend.countRequests(RequestKind::kRemove), 3);
    EXPECT_EQ(store->entryAt(3, 3)->info.text1, "after the wipe");
    EXPECT_EQ(store->entryAt(3, 3)->size, bytes.size());
    expectNothingLocked();
}

TEST_P(StoreFixture, WipedSlotsAreFreeOnceTheirRemovalsAreConfirmed) {
    for (int32_t s = 0; s < 6; ++s)
        putEntryItem(4, s, info("wiped"), pattern(10));
    store->requestList();
    run();
    ASSERT_EQ(store->freeSlotCount(4), kCapacityTable[4] - 6);

    host::Fault hold;
    hold.delivery = FaultDelivery::kHold;
    // One hold for each of the six removals, so none is confirmed until releaseHeld().
    for (int32_t s = 0; s < 6; ++s)
        backend.scriptFault(RequestKind::kRemove, hold);
    store->removeAllEntries();
    run(20);
    // Sent and not yet confirmed: the entries are locked, the wipe not done.
    EXPECT_FALSE(store->wipeMode());
    // wipeMode() covers only the wait for the wipe's listing, and turns false once that is
    // answered. The removals sent from it are followed by the tally, where 6 are still open at
    // this point.
    EXPECT_EQ(store->wipeTally().running(), 6);
    EXPECT_EQ(store->entryAt(4, 0)->useCount(), 1);
    // The slots still count as taken. Freeing them when the request is sent would let a new write
    // into a slot whose old item might yet turn out not to be removed.
    EXPECT_EQ(store->freeSlotCount(4), kCapacityTable[4] - 6);

    backend.releaseHeld();
    run();
    EXPECT_EQ(store->freeSlotCount(4), kCapacityTable[4]);
    for (int32_t s = 0; s < 6; ++s) {
        EXPECT_FALSE(store->entryAt(4, s)->isOccupied()) << s;
        EXPECT_EQ(store->entryAt(4, s)->id, entryId(4, s)) << s;
    }
    // Each followed removal ends as either removed or notRemoved, so with six confirmed nothing is
    // left running.
    EXPECT_EQ(store->wipeTally().removed, 6);
    EXPECT_EQ(store->wipeTally().notRemoved, 0);
    EXPECT_EQ(store->wipeTally().running(), 0);
    EXPECT_EQ(store->runningRemovals(), 0);
    expectNothingLocked();
}

TEST_P(StoreFixture, ARemovalThatFailsDuringAWipeLeavesTheEntryAsItWasAndUnlocked) {
    putEntryItem(5, 0, info("kept"), pattern(30));
    putEntryItem(5, 1, info("wiped"), pattern(30));
    store->requestList();
    run();
    // The copy is taken before the wipe so that the kept entry can be compared field by field
    // afterwards.
    const Entry before = *store->entryAt(5, 0);
    backend.scriptFault(RequestKind::kRemove, statusFault(3));  // the first removal: 5:0
    store->removeAllEntries();
    run();

    const Entry* kept = store->entryAt(5, 0);
    EXPECT_EQ(kept->info.text1, "kept");
    EXPECT_EQ(kept->timestamp, before.timestamp);
    EXPECT_EQ(kept->size, before.size);
    EXPECT_EQ(kept->useCount(), 0);
    EXPECT_TRUE(backend.hasItem(kStorageArea, entryId(5, 0)));
    EXPECT_FALSE(store->entryAt(5, 1)->isOccupied());
    // One item went and one stayed; a failed removal is counted separately and does not hold up
    // the rest of the wipe.
    EXPECT_EQ(store->wipeTally().removed, 1);
    EXPECT_EQ(store->wipeTally().notRemoved, 1);
    expectNothingLocked();

    // The kept entry can be removed again as usual.
    ASSERT_EQ(store->removeEntry(5, 0), 1);
    run();
    EXPECT_FALSE(store->entryAt(5, 0)->isOccupied());
}

TEST_P(StoreFixture, AListingRequestedBeforeTheWipeAndAnsweredFirstRemovesNothing) {
    putEntryItem(2, 2, info("one"), pattern(10));
    putEntryItem(2, 3, info("two"), pattern(10));
    store->requestList();  // answered before the wipe's own listing
    store->removeAllEntries();
    run();
    // Two listings are answered, but only the one requested by the wipe may cause removals. If
    // both did, the two items would be asked for four times instead of twice.
    EXPECT_EQ(backend.countRequests(RequestKind::kList), 2);
    EXPECT_EQ(backend.countRequests(RequestKind::kRemove), 2);
    EXPECT_EQ(backend.itemCount(kStorageArea), 0);
    EXPECT_EQ(store->freeSlotCount(2), kCapacityTable[2]);
    expectNothingLocked();
}

TEST_P(StoreFixture, ASecondWipeWhileTheFirstListingIsAwaitedIsHarmless) {
    putEntryItem(1, 4, info("one"), pattern(10));
    putEntryItem(6, 4, info("two"), pattern(10));
    // With queued delivery the second call finds the first one still waiting for its listing and
    // sends no other, so each item is removed once.
    store->removeAllEntries();
    store->removeAllEntries();
    run();
    // Delivered immediately, the first wipe is over before the second starts.
    const int32_t wipes = GetParam() == host::DeliveryMode::kQueued ? 1 : 2;
    EXPECT_EQ(backend.countRequests(RequestKind::kList), wipes);
    // Two removals in either mode: when the second wipe does send its own listing, the items are
    // already gone.
    EXPECT_EQ(backend.countRequests(RequestKind::kRemove), 2);
    EXPECT_EQ(backend.itemCount(kStorageArea), 0);
    EXPECT_EQ(store->freeSlotCount(1), kCapacityTable[1]);
    EXPECT_EQ(store->freeSlotCount(6), kCapacityTable[6]);
    EXPECT_FALSE(store->wipeMode());
    expectNothingLocked();
}

TEST_P(StoreFixture, AnswersToAnEarlierWipesRemovalsAreNotCountedForTheNextWipe) {
    putEntryItem(3, 0, info("one"), pattern(10));
    putEntryItem(3, 1, info("two"), pattern(10));
    host::Fault hold;
    hold.delivery = FaultDelivery::kHold;
    // The holds keep back the answers only. The backend drops the items as soon as it is asked,
    // which is why the second wipe's listing comes back empty.
    backend.scriptFault(RequestKind::kRemove, hold);
    backend.scriptFault(RequestKind::kRemove, hold);
    store->removeAllEntries();
    run(20);
    ASSERT_EQ(store->wipeTally().running(), 2);

    store->removeAllEntries();  // lists nothing more: both items are gone
    run(20);
    backend.releaseHeld();
    run();
    // listed is 1 although the listing held no items: it says that the wipe's own listing was
    // answered, not how many items it named.
    EXPECT_EQ(store->wipeTally().listed, 1);
    EXPECT_EQ(store->wipeTally().tracked, 0);
    // The released answers belong to the first wipe, so the second wipe's numbers stay at 0.
    EXPECT_EQ(store->wipeTally().removed, 0);
    EXPECT_EQ(store->wipeTally().running(), 0);
    // The late answers are left out of the new tally but still do their work on the entries, which
    // become free.
    EXPECT_EQ(store->freeSlotCount(3), kCapacityTable[3]);
    expectNothingLocked();
}

TEST_P(StoreFixture, AWipeRemovesItemsOfNoSlotAndOfBusyEntriesWithoutFollowingThem) {
    putEntryItem(6, 0, info("being read"), pattern(2000));
    store->requestList();
    run();
    backend.putItem(kStorageArea, 513, L"beyond the groups", pattern(3).data(), 3);
    backend.putItem(kStorageArea, entryId(3, 40), L"past the group's slots", nullptr, 0);
    host::Fault hold;
    hold.delivery = FaultDelivery::kHold;
    // The held open keeps entry 6:0 busy with its read for as long as the wipe runs.
    backend.scriptFault(RequestKind::kOpenRead, hold);
    RecordingReadListener reader;
    ASSERT_EQ(store->readEntry(6, 0, &reader), 1);

    store->removeAllEntries();
    run(20);
    EXPECT_EQ(backend.itemCount(kStorageArea), 0);
    // The three are id 513, the item past group 3's slots, and the item behind the busy entry. All
    // are removed, but none has an entry the wipe could lock, so their answers are not followed.
    EXPECT_EQ(store->wipeTally().untracked, 3);
    EXPECT_EQ(store->wipeTally().running(), 0);
    // The busy entry was left alone; its read goes on with what it opened.
    EXPECT_EQ(store->entryAt(6, 0)->useCount(), 1);
    backend.releaseHeld();
    run();
    // Only a single end is required of the read here; the state it ends with is not checked.
    ASSERT_EQ(reader.outcomes.size(), 1u);
    expectNothingLocked();
}

TEST_P(StoreFixture, AWipeWhoseListingNeverComesEndsAtTheTimeOutAndLaterListingsRemoveNothing) {
    // The start value is set because the global may hold whatever an earlier test left.
    g_fakeTicks = 1000;
    store->setTickSourceForTesting(&fakeTicks);
    store->setAnswerTimeout(5000);
    putEntryItem(0, 0, info("stays"), pattern(10));
    host::Fault dropped;
    // The listing is asked for but its answer is thrown away, so nothing except the clock can end
    // the wipe.
    dropped.delivery = FaultDelivery::kDrop;
    backend.scriptFault(RequestKind::kList, dropped);
    store->removeAllEntries();
    run(5);
    // Exactly 5000 ticks have passed, which is not yet too long; the time-out needs more than its
    // value, so it takes the single tick added below.
    g_fakeTicks += 5000;
    run(5);
    EXPECT_TRUE(store->wipeMode());
    g_fakeTicks += 1;
    run(5);
    EXPECT_FALSE(store->wipeMode());
    // 0 tells a wipe that gave up without a listing apart from one that found nothing to remove.
    EXPECT_EQ(store->wipeTally().listed, 0);

    // An ordinary listing after the abandoned wipe must only fill the table. Were the wipe still
    // pending, this answer would delete the item.
    store->requestList();
    run();
    EXPECT_TRUE(backend.hasItem(kStorageArea, entryId(0, 0)));
    EXPECT_EQ(store->entryAt(0, 0)->info.text1, "stays");
    EXPECT_EQ(backend.countRequests(RequestKind::kRemove), 0);

    // A wipe after it works as usual.
    store->removeAllEntries();
    run();
    EXPECT_EQ(backend.itemCount(kStorageArea), 0);
    EXPECT_EQ(store->wipeTally().listed, 1);
    EXPECT_EQ(store->wipeTally().removed, 1);
}

// ---- answers that never come ---------------------------------------------------

TEST_P(StoreFixture, ALostAnswerFailsTheTransferAfterTheTimeOut) {
    // Adding 5000 to 0xFFFFF000 wraps to 904. Subtracting the start from that in uint32_t still
    // gives 5000, whereas comparing against a deadline of 904 would find it already passed at the
    // start.
    g_fakeTicks = 0xFFFFF000u;  // the clock wraps while the requests wait
    store->setTickSourceForTesting(&fakeTicks);
    store->setAnswerTimeout(5000);
    putEntryItem(2, 2, info("lost chunk"), pattern(3 * kChunk));
    store->requestList();
    run();

    host::Fault wrongId;
    wrongId.requestIdDelta = 77;
    host::Fault dropped;
    dropped.delivery = FaultDelivery::kDrop;
    host::Fault held;
    held.delivery = FaultDelivery::kHold;
    // The three faults lose answers at different stages: the write at its open, the read at its
    // first chunk, and the removal at its only request.
    backend.scriptFault(RequestKind::kOpenWrite, wrongId);  // the open's answer names nobody
    backend.scriptFault(RequestKind::kReadChunk, dropped);  // the first chunk's answer never comes
    backend.scriptFault(RequestKind::kRemove, held);        // the removal's answer comes too late
    putEntryItem(2, 3, info("doomed"), pattern(10));
    store->requestList();
    run();

    RecordingReadListener reader;
    RecordingWriteListener writer;
    ASSERT_EQ(store->readEntry(2, 2, &reader), 1);
    ASSERT_EQ(store->writeEntry(2, 4, info("unanswered"), bufferOf(pattern(100)), &writer), 1);
    ASSERT_EQ(store->removeEntry(2, 3), 1);
    // The clock stands still during these frames, so however many pass, nothing may time out;
    // waiting is measured in ticks, not in pumps.
    for (int i = 0; i < 10; ++i)
        frame();
    // The waits are now exactly as long as the time-out, and one more tick is needed to end them.
    g_fakeTicks += 5000;  // not yet past the time-out
    frame();
    EXPECT_TRUE(reader.outcomes.empty());
    EXPECT_TRUE(writer.outcomes.empty());
    EXPECT_EQ(store->runningRemovals(), 1);

    g_fakeTicks += 1;
    frame();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kTransferFailed);
    ASSERT_EQ(writer.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes[0].state, kTransferFailed);
    EXPECT_EQ(store->runningRemovals(), 0);
    // A time-out has to release the locks too, or the three entries would stay busy with nothing
    // left to free them.
    expectNothingLocked();
    EXPECT_EQ(store->entryAt(2, 3)->info.text1, "doomed");  // kept: the removal never answered

    // The late answer finds nobody waiting and changes nothing.
    backend.releaseHeld();
    run();
    EXPECT_EQ(store->entryAt(2, 3)->info.text1, "doomed");
    EXPECT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(writer.outcomes.size(), 1u);
    // The timed-out read closed its handle; the write's handle came with an
    // id nobody sent, and a handle the store cannot place is not closed (it
    // might be a live transfer's, repeated).
    EXPECT_EQ(backend.openHandleCount(), 1);
}

TEST_P(StoreFixture, ATimeOutOfZeroWaitsWithoutEnd) {
    store->setTickSourceForTesting(&fakeTicks);
    // Zero switches the time-out off and does not mean that it passes at once.
    store->setAnswerTimeout(0);
    host::Fault wrongId;
    wrongId.requestIdDelta = 5;
    backend.scriptFault(RequestKind::kOpenWrite, wrongId);
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(0, 5, info("patient"), bufferOf(pattern(10)), &writer), 1);
    // The clock jumps by almost half its range, far more than the 5000 ticks used in the other
    // tests, and the unanswered write must still be running.
    g_fakeTicks += 0x7FFFFFFF;
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_TRUE(writer.outcomes.empty());
    EXPECT_EQ(store->runningWrites(), 1);
}

// ---- destruction ----------------------------------------------------------------

TEST_P(StoreFixture, DestroyingTheStoreClosesHandlesAndDropsItsCallbacks) {
    const std::vector<uint8_t> old = pattern(100, 3);
    putEntryItem(6, 0, info("old"), old);
    putEntryItem(6, 1, info("reading"), pattern(4 * kChunk));
    store->requestList();
    run();
    RecordingReadListener reader;
    RecordingWriteListener writer;
    ASSERT_EQ(store->readEntry(6, 1, &reader), 1);
    ASSERT_EQ(store->writeEntry(6, 0, info("new"), bufferOf(pattern(4 * kChunk, 5)), &writer), 1);
    // Two frames start both transfers without finishing them, since each has four chunks to move.
    // The store is then destroyed in the middle of its work.
    frame();
    frame();
    store->requestList();  // an answer still queued when the store goes
    delete store;
    // A new store takes over the fixture's pointer, which would otherwise be left at the deleted
    // one. It shares the client, so the answers still queued are dispatched while the new store
    // exists.
    store = new EntryStore(client);
    client->dispatch();  // nothing may reach the destroyed store
    // Listeners of transfers cut off by the destructor hear nothing, not even a failure.
    EXPECT_TRUE(reader.outcomes.empty());
    EXPECT_TRUE(writer.outcomes.empty());
    // The destructor has to close what the transfers had open, because no later pump will do it.
    EXPECT_EQ(backend.openHandleCount(), 0);
    // The unfinished write was dropped without a commit, so the old item is unchanged.
    EXPECT_EQ(backend.itemBytes(kStorageArea, entryId(6, 0)), old);
}

// Each TEST_P above runs once with answers queued for dispatch() and once with answers delivered
// inside the request call. Expectations that differ between the two ask GetParam().
INSTANTIATE_TEST_SUITE_P(Delivery, StoreFixture,
                         ::testing::Values(host::DeliveryMode::kQueued, host::DeliveryMode::kImmediate),
                         [](const auto& param) {
                             // The returned word becomes part of the test's name, so a failure
                             // shows which delivery mode it came from.
                             return param.param == host::DeliveryMode::kQueued ? "Queued" : "Immediate";
                         });

}  // namespace
}  // namespace sk::storetest
