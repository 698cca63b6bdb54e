// The entry store against the real directory store in a temporary folder:
// what a user's sequence of operations leaves on disk, seen again by a fresh
// store as the next process would see it.
#include "store_harness.h"

#include "base/encoding.h"
#include "support/raw_item.h"
#include "support/temp_folder.h"

#include <windows.h>

#include <string>

namespace sk::storetest {
namespace {

// utf8ToUtf16 hands back the UTF-16 units as raw bytes, so length() counts bytes and is halved: a
// five-letter name has length 10 and becomes 5 wchar_t. The cast relies on wchar_t being two
// bytes, as it is on Windows.
std::wstring wide(const RefString& text) {
    const RefString units = utf8ToUtf16(text);
    return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), static_cast<size_t>(units.length()) / 2);
}

class StoreOnDisk : public ::testing::Test {
protected:
    // The delivery mode, store root and notice handler belong to the host library rather than to
    // one client, so they are set before open() connects and stay in force across reopen().
    void SetUp() override {
        host::setDeliveryMode(host::DeliveryMode::kQueued);
        host::setStoreRoot(root_.path().c_str());
        // The lambda captures nothing, so it can serve as a plain function pointer; the vector
        // reaches it through the user argument.
        host::setNoticeHandler(
            [](void* user, const wchar_t* text) { static_cast<std::vector<std::wstring>*>(user)->push_back(text); },
            &notices);
        open();
    }
    // Client and store go first, while the handler still points at a living vector and the root is
    // still set. Clearing the handler then keeps the host from writing to notices once the fixture
    // is gone.
    void TearDown() override {
        close();
        host::setNoticeHandler(nullptr, nullptr);
        host::setStoreRoot(nullptr);
    }

    void open() {
        client = new (clientBlock) host::HostClient();
        // A fatal assertion returns from open() alone, so after a failed connect the store stays
        // null and close() has just the client to destroy.
        ASSERT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "disk test", ""), 0);
        store = new EntryStore(client);
    }
    void close() {
        // The store was built on the client, so it goes first. The client came from placement new
        // into clientBlock, hence the explicit destructor call instead of delete. Both pointers
        // are nulled, so a second close() does nothing.
        delete store;
        store = nullptr;
        if (client != nullptr)
            client->~HostClient();
        client = nullptr;
    }
    // What the next process sees: a new client and a table built afresh.
    void reopen() {
        close();
        open();
    }

    // dispatch + pump until nothing runs and nothing is queued.
    void run() {
        // The limit turns a store that does not settle into a test failure instead of a hang.
        // Listings have no running counter in the condition below; pendingCallbacks() is what
        // keeps the loop going for their answers.
        for (int i = 0; i < 1000; ++i) {
            client->dispatch();
            store->pump();
            if (store->runningReads() == 0 && store->runningWrites() == 0 && store->runningRemovals() == 0 &&
                client->pendingCallbacks() == 0)
                return;
        }
        ADD_FAILURE() << "the store did not settle";
    }
    void list() {
        store->requestList();
        run();
    }
    std::vector<uint8_t> readBack(int32_t group, int32_t slot) {
        // The listener lives in this stack frame, so run() has to finish the read before the
        // function returns. The empty result on failure also fails the caller's comparison with
        // non-empty bytes.
        RecordingReadListener reader;
        EXPECT_EQ(store->readEntry(group, slot, &reader), 1) << group << ":" << slot;
        run();
        if (reader.outcomes.size() != 1 || reader.outcomes[0].state != kReadCompleted) {
            ADD_FAILURE() << "reading " << group << ":" << slot << " did not complete";
            return {};
        }
        return reader.outcomes[0].bytes;
    }

    testsupport::TempFolder root_{L"entry-store-disk"};
    std::vector<std::wstring> notices;  // from the host client library
    alignas(4) unsigned char clientBlock[sizeof(host::HostClient)];
    host::HostClient* client = nullptr;
    EntryStore* store = nullptr;
};

TEST_F(StoreOnDisk, APutIntoAnExtendedSlotIsRefusedAndTheForeignItemListsBackInAFreshStore) {
    // The foreign item goes in through the raw writer, since the store refuses writes to a slot
    // past the group's capacity, as the call further down shows.
    const std::vector<uint8_t> foreign = pattern(3000, 5);
    ASSERT_EQ(testing::RawItemWriter().write(*client, kStorageArea, entryId(7, 24),
                                             wide(extendedItemName(entryId(7, 24), 7, info("other host"))), foreign),
              host::kStatusOk);
    list();
    ASSERT_NE(store->entryAt(7, 24), nullptr);
    ASSERT_TRUE(store->entryAt(7, 24)->isOccupied());

    RecordingWriteListener writer;
    ByteBuffer* buffer = bufferOf(pattern(100, 6));
    const uint8_t started = store->writeEntry(7, 24, info("mine"), buffer, &writer);
    // This is an EXPECT so that a failure still reaches the lines that settle who frees the
    // buffer.
    EXPECT_EQ(started, 0);
    if (started == 0)
        deleteByteBuffer(buffer);  // a refused write leaves it with the caller
    run();
    EXPECT_TRUE(writer.outcomes.empty());

    reopen();
    list();
    const Entry* entry = store->entryAt(7, 24);
    ASSERT_NE(entry, nullptr) << "the item no longer lists into its extended slot";
    EXPECT_EQ(entry->info.text1, (std::string("other host") + kExtendedMark).c_str());
    EXPECT_EQ(entry->size, foreign.size());
    EXPECT_EQ(readBack(7, 24), foreign);
}

TEST_F(StoreOnDisk, EntriesWrittenAfterAWipeStayThroughLaterListingsAndInAFreshStore) {
    RecordingWriteListener writer;
    for (int32_t s = 0; s < 4; ++s) {
        const std::vector<uint8_t> bytes = pattern(100, static_cast<uint32_t>(s));
        ASSERT_EQ(store->writeEntry(2, s, info("before"), bufferOf(bytes), &writer), 1);
    }
    run();
    store->removeAllEntries();
    run();
    EXPECT_EQ(store->freeSlotCount(2), kCapacityTable[2]);
    EXPECT_EQ(store->wipeTally().removed, 4);

    const std::vector<uint8_t> after = pattern(70000, 9);
    ASSERT_EQ(store->writeEntry(2, 1, info("after"), bufferOf(after), &writer), 1);
    run();
    // A wipe removes what a listing reports. If it were still in force, one of these plain
    // listings would delete the new item, so both run before the entry is checked.
    list();
    list();
    ASSERT_TRUE(store->entryAt(2, 1)->isOccupied());
    EXPECT_EQ(readBack(2, 1), after);

    reopen();
    list();
    // Only slot 1 is taken: the other three wiped items must not come back when a fresh store
    // lists the folder.
    EXPECT_EQ(store->freeSlotCount(2), kCapacityTable[2] - 1);
    EXPECT_EQ(store->entryAt(2, 1)->info.text1, "after");
    EXPECT_EQ(readBack(2, 1), after);
}

TEST_F(StoreOnDisk, AReadOfDamagedContentFailsAndTheItemIsSetAsideWithANotice) {
    // Four chunks, the last of 17 bytes, so the damage below sits at the first byte of the second
    // chunk and not at either end of the content.
    const std::vector<uint8_t> bytes = pattern(3 * kMaxChunk + 17, 2);
    RecordingWriteListener writer;
    ASSERT_EQ(store->writeEntry(1, 2, info("to be damaged"), bufferOf(bytes), &writer), 1);
    run();
    const std::wstring item = root_.path() + L"\\" + std::to_wstring(kStorageArea) + L"\\" +
                              std::to_wstring(entryId(1, 2)) + L".item";
    {
        // One content byte flipped where a chunk boundary falls.
        HANDLE file = ::CreateFileW(item.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // The share mode of 0 makes the open fail while another handle is open, so this also shows
        // that the finished write has let go of the file.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Flipping one bit with XOR gives a byte that differs from the stored one whatever the
        // pattern holds there. The file keeps its length, so a check of the size alone would miss
        // the damage.
        uint8_t flipped = static_cast<uint8_t>(bytes[kMaxChunk] ^ 0x40);
        DWORD n = 0;
        ::SetFilePointer(file, static_cast<LONG>(kMaxChunk), nullptr, FILE_BEGIN);
        EXPECT_TRUE(::WriteFile(file, &flipped, 1, &n, nullptr));
        ::CloseHandle(file);
    }

    RecordingReadListener reader;
    ASSERT_EQ(store->readEntry(1, 2, &reader), 1);
    run();
    ASSERT_EQ(reader.outcomes.size(), 1u);
    EXPECT_EQ(reader.outcomes[0].state, kTransferFailed);
    ASSERT_EQ(notices.size(), 1u);
    // The trailing space keeps a longer number that merely begins with this id from matching.
    EXPECT_NE(notices[0].find(L"item " + std::to_wstring(entryId(1, 2)) + L" "), std::wstring::npos);
    EXPECT_EQ(::GetFileAttributesW(item.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(host::listSetAsideItems(kStorageArea, nullptr, nullptr), 1);

    // The next process's listing no longer shows the entry; the notice said
    // why, and the file is kept for a person to look at.
    reopen();
    list();
    EXPECT_FALSE(store->entryAt(1, 2)->isOccupied());
}

// The thread's last error as each listener call found it, beside the state.
class ErrorRecordingListener : public ReadListener, public WriteListener, public RemovalListener {
public:
    // The last error is read before anything else, since growing a vector could change it. Each
    // callback pushes once to all three vectors, so one index describes one call.
    void finished(Entry* entry, ByteBuffer*, int32_t state) override {
        errors.push_back(::GetLastError());
        states.push_back(state);
        occupied.push_back(entry->isOccupied());
    }
    void progress(float) override {}
    void finished(Entry* entry, int32_t state) override {
        errors.push_back(::GetLastError());
        states.push_back(state);
        occupied.push_back(entry->isOccupied());
    }
    // The removal's error comes as an argument and is recorded from there, not from the thread's
    // last error.
    void removalEnded(Entry* entry, int32_t status, uint32_t systemError) override {
        errors.push_back(systemError);
        states.push_back(status);
        occupied.push_back(entry->isOccupied());
    }

    std::vector<DWORD> errors;
    std::vector<int32_t> states;
    std::vector<bool> occupied;
};

// Another process removed the items behind three entries: a read ends
// kNotFound with the missing file's error, a removal is told no such item,
// and both entries are free from then on; a listing leaves them free.
TEST_F(StoreOnDisk, ItemsAnotherProcessRemovedEndNotFoundAndFreeTheirEntries) {
    RecordingWriteListener writer;
    for (int32_t s = 0; s < 2; ++s)
        ASSERT_EQ(store->writeEntry(3, s, info("soon gone"), bufferOf(pattern(500)), &writer), 1);
    run();
    for (int32_t s = 0; s < 2; ++s) {
        const std::wstring item = root_.path() + L"\\" + std::to_wstring(kStorageArea) + L"\\" +
                                  std::to_wstring(entryId(3, s)) + L".item";
        ASSERT_TRUE(::DeleteFileW(item.c_str()));
    }
    // One listener serves both operations. Running the read to its end before the removal starts
    // fixes the order: index 0 is the read, index 1 the removal.
    ErrorRecordingListener told;
    store->setRemovalListener(&told);
    ASSERT_EQ(store->readEntry(3, 0, &told), 1);
    run();
    ASSERT_EQ(store->removeEntry(3, 1), 1);
    run();
    // The store holds a pointer to a local listener, so it is taken back before the test ends.
    store->setRemovalListener(nullptr);
    ASSERT_EQ(told.states.size(), 2u);
    // The read reports a transfer state, while the removal below reports the host's own status
    // code; the two are compared with different constants.
    EXPECT_EQ(told.states[0], kNotFound);
    EXPECT_EQ(told.errors[0], static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(told.occupied[0]) << "the read's entry still holds the gone item";
    EXPECT_EQ(told.states[1], host::kStatusNotFound);
    EXPECT_EQ(told.errors[1], static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(told.occupied[1]);
    list();
    EXPECT_EQ(store->freeSlotCount(3), kCapacityTable[3]);
    for (int32_t s = 0; s < 2; ++s)
        EXPECT_FALSE(store->entryAt(3, s)->isBusy());
}

// A write whose area folder cannot be made ends kTransferFailed with the
// system's error behind it; success comes with none.
TEST_F(StoreOnDisk, AFailedWriteTellsItsListenerTheSystemsError) {
    // A plain file under the area folder's name keeps the folder from being made, which is why the
    // first write ends with ERROR_ALREADY_EXISTS.
    const std::wstring area = root_.path() + L"\\" + std::to_wstring(kStorageArea);
    HANDLE file = ::CreateFileW(area.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    ErrorRecordingListener told;
    ASSERT_EQ(store->writeEntry(4, 0, info("nowhere"), bufferOf(pattern(10)), &told), 1);
    run();
    // With the file out of the way the second write can make the folder.
    ASSERT_TRUE(::DeleteFileW(area.c_str()));
    ASSERT_EQ(store->writeEntry(4, 1, info("somewhere"), bufferOf(pattern(10)), &told), 1);
    ::SetLastError(ERROR_GEN_FAILURE);
    // A stale error was planted just before this run. The 0 expected for the second write
    // therefore shows that the store sets the error for its listener and does not pass on what was
    // left over.
    run();
    ASSERT_EQ(told.states.size(), 2u);
    EXPECT_EQ(told.states[0], kTransferFailed);
    EXPECT_EQ(told.errors[0], static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(told.occupied[0]);
    EXPECT_EQ(told.states[1], kWriteCompleted);
    EXPECT_EQ(told.errors[1], 0u);
}

}  // namespace
}  // namespace sk::storetest
