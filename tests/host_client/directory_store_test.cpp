// The directory store on real folders: round trips, atomic replacement,
// damaged and foreign files, names, areas and the root setting.
#include "client_harness.h"

#include "host_client/item_file.h"

#include <cstring>
#include <initializer_list>
#include <tuple>

namespace {

using hctest::Driver;
using hctest::ListedItem;
using hctest::patternBytes;

// Each test drives a real host client over a temporary folder and compares three views of the
// result: the status answered, what listing and reading give back, and the files on disk. The
// fixture queues callbacks, points the library at its own root and then connects; the driver turns
// the client's callback interface into plain calls that return an answer. Damage is made by
// rewriting bytes in files the library itself wrote, or by building files by hand. Root, commit
// mode, injected failures and notice handler belong to the library and not to a client, so
// teardown has to set them back. The last tests use a smaller fixture without a connected client,
// because they check how the root is chosen and what connecting does with it.
constexpr int32_t kArea = 42;

// An item file as a library writing `version` would leave it; built by hand
// only for version 1, whose content carries no checksum (version 2 files
// come from real writes).
std::vector<uint8_t> itemFileBytes(uint32_t id, const std::vector<uint8_t>& content,
                                   const std::wstring& name,
                                   uint32_t version = host::kItemFormatVersion1) {
    host::ItemFooter footer =
        host::makeItemFooter(id, static_cast<uint32_t>(content.size()), 0, name.c_str(),
                             static_cast<uint32_t>(name.size()));
    // The version is changed before the checksum is computed, since the checksum takes the footer
    // as input. In the other order the file could be judged damaged instead of being of another
    // version.
    footer.version = version;
    footer.checksum = host::itemChecksum(footer, name.c_str());
    std::vector<uint8_t> bytes = content;
    const auto* nameBytes = reinterpret_cast<const uint8_t*>(name.data());
    // The name goes in as raw wchar_t units without a terminator, so its length is known only from
    // the footer. The order is content, name, footer, which puts the footer in the last bytes of
    // the file.
    bytes.insert(bytes.end(), nameBytes, nameBytes + name.size() * sizeof(wchar_t));
    const auto* footerBytes = reinterpret_cast<const uint8_t*>(&footer);
    bytes.insert(bytes.end(), footerBytes, footerBytes + sizeof footer);
    return bytes;
}

// Notices the library hands the process, kept for the test to look at.
struct NoticeLog {
    // Static because the library takes a plain function pointer and hands back the `user` pointer
    // given at registration. The push_back builds a std::wstring, so the log keeps its own copy of
    // the text.
    static void record(void* user, const wchar_t* text) {
        static_cast<NoticeLog*>(user)->texts.push_back(text);
    }
    // The notices that mention every one of `parts`.
    size_t countMentioning(std::initializer_list<std::wstring> parts) const {
        // The parts are plain substrings, in any order within one notice. Callers write "item 9 "
        // with the closing space, so that a notice about item 99 would not count for item 9.
        size_t n = 0;
        for (const std::wstring& text : texts) {
            bool all = true;
            for (const std::wstring& part : parts)
                all = all && text.find(part) != std::wstring::npos;
            n += all ? 1 : 0;
        }
        return n;
    }
    std::vector<std::wstring> texts;
};

struct SetAsideFile {
    std::wstring path;
    uint32_t itemId;
    bool operator==(const SetAsideFile&) const = default;
};

// Collects the path and id of each reported file in the order the library reports them, which the
// tests compare as it stands. Use it with valid areas only: for an area out of range the library
// answers -1 and reports nothing, so the count check here would fail.
std::vector<SetAsideFile> setAsideFiles(int32_t area) {
    std::vector<SetAsideFile> files;
    const int32_t count = host::listSetAsideItems(
        area,
        [](void* user, const wchar_t* path, uint32_t id) {
            static_cast<std::vector<SetAsideFile>*>(user)->push_back({path, id});
        },
        &files);
    EXPECT_EQ(count, static_cast<int32_t>(files.size()));
    return files;
}

class DirectoryStore : public ::testing::Test {
protected:
    // The order matters: connecting creates the root folder and sweeps partial files below it, so
    // the root must be set first. The notice handler is in place before that too, so a notice
    // given while connecting would be logged. Queued delivery holds callbacks back until the
    // client dispatches.
    void SetUp() override {
        host::setDeliveryMode(host::DeliveryMode::kQueued);
        host::setStoreRoot(root_.path().c_str());
        host::setNoticeHandler(&NoticeLog::record, &notices_);
        ASSERT_TRUE(client_.connect());
    }
    void TearDown() override {
        // A test may end with a failure still armed or with commits not flushed. These settings
        // outlive the fixture, so without this reset the next test's writes could fail or take the
        // other commit path.
        host::failFileStepForTesting(host::FileStep::kWrite, -1);
        host::failFileStepForTesting(host::FileStep::kCommit, -1);
        host::setDurableCommits(true);
        client_.destroy();
        host::setNoticeHandler(nullptr, nullptr);
        host::setStoreRoot(nullptr);
    }

    std::wstring areaFolder(int32_t area = kArea) const { return root_ / std::to_wstring(area); }
    // For id 9 in the default area this is <root>\42\9.item. The id and the area alone make the
    // path; the item's name plays no part in it.
    std::wstring itemFile(uint32_t id, int32_t area = kArea) const {
        return areaFolder(area) + L"\\" + std::to_wstring(id) + L".item";
    }
    // `number` tells apart several files set aside for one id: setAsidePath(9, 2) is
    // <root>\42\damaged\9-2.item, the second damaged file of item 9. Numbers start at 1.
    std::wstring setAsidePath(uint32_t id, uint32_t number, int32_t area = kArea) const {
        return areaFolder(area) + L"\\damaged\\" + std::to_wstring(id) + L"-" +
               std::to_wstring(number) + L".item";
    }
    // Uses EXPECT because an ASSERT can only stand in a function returning void. After a failed
    // read the test goes on with whatever bytes arrived, so the caller's comparison usually fails
    // as well.
    std::vector<uint8_t> readBack(uint32_t id, int32_t area = kArea) {
        std::vector<uint8_t> out;
        EXPECT_EQ(driver_.read(area, id, out, 4096), host::kStatusOk) << "item " << id;
        return out;
    }

    // The declaration order carries meaning. driver_ is built from references to the client and
    // the recorder, so it must come after both, and as members are destroyed in reverse, the
    // folder and the notice log outlive the client that works with them.
    hctest::TempFolder root_;
    NoticeLog notices_;
    hctest::ClientBox client_;
    hctest::Recorder recorder_;
    Driver driver_{*client_, recorder_};
};

// The thread's last error as each callback found it.
class ErrorRecorder : public host::ReadOpenCallback, public host::WriteOpenCallback, public host::RemoveCallback {
public:
    void onReadOpened(int32_t, int32_t status, host::ReadHandle* handle) override {
        // The error is recorded before the handle is closed, because closing makes calls of its
        // own that may change the thread's last error.
        record(status);
        if (handle != nullptr)
            handle->closeRead();
    }
    void onWriteOpened(int32_t, int32_t status, host::WriteHandle* handle) override {
        record(status);
        if (handle != nullptr)
            (void)handle->closeWrite(0);
    }
    void onRemoved(int32_t, int32_t status) override { record(status); }

    std::vector<std::pair<int32_t, DWORD>> seen;  // status, last error

private:
    // GetLastError runs as an argument, so it is read before emplace_back can allocate memory and
    // disturb the value.
    void record(int32_t status) { seen.emplace_back(status, ::GetLastError()); }
};

// A failure's callback runs with the system's error behind it as the
// thread's last error, however late it is delivered; a success with 0.
TEST_F(DirectoryStore, CallbacksOfFailuresCarryTheSystemsError) {
    ASSERT_EQ(driver_.write(kArea, 5, L"kept", patternBytes(10, 1), 4096), host::kStatusOk);
    ASSERT_TRUE(hctest::writeFileBytes(root_ / L"blocker", {1}));
    ErrorRecorder errors;
    client_->openRead(client_->newRequestId(), &errors, kArea, 99);  // no such item
    client_->removeItem(client_->newRequestId(), &errors, kArea, 98);  // no such item
    client_->openRead(client_->newRequestId(), &errors, kArea, 5);  // there
    client_->openRead(client_->newRequestId(), &errors, kArea, 0);  // refused
    // "blocker" is a plain file, so no folder can be made beneath it. CreateDirectoryW reports
    // ERROR_ALREADY_EXISTS when a file already has the wanted folder's name, which is the error
    // expected for this request. The root is put back before dispatch, so the expected failure
    // shows that the open goes by the root in force when it was asked for.
    host::setStoreRoot((root_ / L"blocker\\store").c_str());
    client_->openWrite(client_->newRequestId(), &errors, kArea, 6, 1);  // no folder can be made
    host::setStoreRoot(root_.path().c_str());
    ::SetLastError(ERROR_GEN_FAILURE);  // whatever the thread held meanwhile
    client_->dispatch();
    using Seen = std::pair<int32_t, DWORD>;
    // Five requests give five entries in the order asked. The refused one carries 0 as the success
    // does: id 0 is turned down by the library's own rule, so no system error stands behind it.
    EXPECT_EQ(errors.seen, (std::vector<Seen>{{host::kStatusNotFound, ERROR_FILE_NOT_FOUND},
                                              {host::kStatusNotFound, ERROR_FILE_NOT_FOUND},
                                              {host::kStatusOk, 0},
                                              {host::kStatusRefused, 0},
                                              {host::kStatusFailed, ERROR_ALREADY_EXISTS}}));
}

// Items are written out of id order (65, 1, 512, 7), while the listing is expected in ascending
// order. The large one has 5,243,003 bytes, which at 64 KiB a chunk makes 80 full chunks and a
// last one of 123 bytes, so a short final chunk is covered as well.
TEST_F(DirectoryStore, RoundTripsSeveralItemsIncludingAMultiMegabyteOneInChunks) {
    struct Item {
        uint32_t id;
        std::wstring name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Item> items = {
        {65, L"second group, first slot", patternBytes(1000, 1)},
        {1, L"first", patternBytes(17, 2)},
        {512, L"", {}},
        {7, L"large", patternBytes(5 * 1024 * 1024 + 123, 3)},
    };
    for (const Item& item : items)
        ASSERT_EQ(driver_.write(kArea, item.id, item.name, item.bytes, 64 * 1024), host::kStatusOk);

    const std::vector<ListedItem> expected = {
        {1, L"first", 17},
        {7, L"large", 5 * 1024 * 1024 + 123},
        {65, L"second group, first slot", 1000},
        {512, L"", 0},
    };
    int32_t status = -1;
    EXPECT_EQ(driver_.list(kArea, &status), expected);
    EXPECT_EQ(status, host::kStatusOk);

    for (const Item& item : items) {
        std::vector<uint8_t> out;
        // An odd chunk size, so that chunks straddle every power of two.
        ASSERT_EQ(driver_.read(kArea, item.id, out, 100000), host::kStatusOk);
        EXPECT_EQ(out, item.bytes) << "item " << item.id;
    }
    EXPECT_TRUE(hctest::fileExists(areaFolder() + L"\\7.item"));
    EXPECT_TRUE(driver_.idle());
}

// A write makes its area's folder only when the file cannot be made for
// want of it: the first write of an area, and one after the folder was
// removed, both land.
TEST_F(DirectoryStore, AWriteMakesItsAreasFolderWhenItIsMissing) {
    ASSERT_FALSE(hctest::fileExists(areaFolder(kArea + 2)));
    ASSERT_EQ(driver_.write(kArea + 2, 3, L"first of its area", patternBytes(100, 4), 4096), host::kStatusOk);
    EXPECT_EQ(readBack(3, kArea + 2), patternBytes(100, 4));

    ASSERT_EQ(driver_.write(kArea, 9, L"before", patternBytes(10, 5), 4096), host::kStatusOk);
    // RemoveDirectoryW only takes an empty folder, so the item must go first. That the removal
    // then succeeds also shows that the write left no other file in the folder.
    ASSERT_TRUE(::DeleteFileW(itemFile(9).c_str()));
    ASSERT_TRUE(::RemoveDirectoryW(areaFolder().c_str()));
    ASSERT_EQ(driver_.write(kArea, 9, L"after", patternBytes(20, 6), 4096), host::kStatusOk);
    EXPECT_EQ(readBack(9), patternBytes(20, 6));
}

// Durable commits rename by path after a flush; the others rename the
// partial file through its own handle. Both must replace the same way.
class DirectoryStoreCommit : public DirectoryStore, public ::testing::WithParamInterface<bool> {
protected:
    // The base set-up must run first, since it selects the root and connects. The mode chosen here
    // holds for this test only, as the base teardown turns durable commits on again.
    void SetUp() override {
        DirectoryStore::SetUp();
        host::setDurableCommits(GetParam());
    }
};

std::string commitKindName(bool durable) { return durable ? "durable" : "not_flushed"; }

INSTANTIATE_TEST_SUITE_P(Kinds, DirectoryStoreCommit, ::testing::Bool(),
                         [](const auto& info) { return commitKindName(info.param); });

// The second version is far shorter than the first, 10 bytes against 5000, so old bytes left
// behind by writing in place would show up in the size or the content. The folder check at the end
// rules out a forgotten partial file in either commit mode.
TEST_P(DirectoryStoreCommit, ReplacingAnItemKeepsOnlyTheNewNameAndBytes) {
    ASSERT_EQ(driver_.write(kArea, 3, L"old", patternBytes(5000, 1), 999), host::kStatusOk);
    ASSERT_EQ(driver_.write(kArea, 3, L"new", patternBytes(10, 2), 999), host::kStatusOk);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{3, L"new", 10}}));
    EXPECT_EQ(readBack(3), patternBytes(10, 2));
    EXPECT_EQ(hctest::filesIn(areaFolder()), std::vector<std::wstring>{L"3.item"});
}

TEST_F(DirectoryStore, NamesKeepAnyUtf16Text) {
    const std::vector<std::wstring> names = {
        L"plain",
        L"..\\..\\escape/attempt:*?\"<>|",
        std::wstring(L"tab\tnew\nline"),
        L"\u00e9\u00e8\u4e2d\u6587\u0639\u0631\u0628\u064a",
        std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},              // a surrogate pair
        std::wstring{L'a', wchar_t(0xDC00), L'b', wchar_t(0xD800)},  // lone surrogates
        std::wstring{wchar_t(0xFFFF), wchar_t(0xFEFF)},
        // Either side of the longest name read together with the footer.
        std::wstring(511, L'l'),
        std::wstring(512, L'm'),
        std::wstring(513, L'n'),
        std::wstring(host::kMaxNameUnits, L'x'),
    };
    std::vector<ListedItem> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        // Item i + 1 gets i content bytes: the first has none and the eleventh has 10. Different
        // sizes tie each name to its own content, so a listing that mixed up two entries would not
        // match.
        const auto id = static_cast<uint32_t>(i + 1);
        ASSERT_EQ(driver_.write(kArea, id, names[i], patternBytes(i, id), 64), host::kStatusOk)
            << "name " << i;
        expected.push_back({id, names[i], static_cast<uint32_t>(i)});
    }
    EXPECT_EQ(driver_.list(kArea), expected);
    // The names never reached the file system.
    EXPECT_EQ(hctest::filesIn(areaFolder()).size(), names.size());
    // Zero is right although the area's folder stands in the root, because filesIn counts files
    // and not folders. A name such as "..\..\escape" used as a path would have led out of the
    // area's folder.
    EXPECT_EQ(hctest::filesIn(root_.path()).size(), 0u);
}

TEST_F(DirectoryStore, ANameLongerThanTheLimitFailsTheWriteAndKeepsTheItem) {
    ASSERT_EQ(driver_.write(kArea, 9, L"kept", patternBytes(30, 1), 64), host::kStatusOk);
    // One unit over the limit; the test before this one stores a name of exactly kMaxNameUnits.
    // Together they pin the limit from both sides.
    const std::wstring tooLong(host::kMaxNameUnits + 1, L'y');
    EXPECT_EQ(driver_.write(kArea, 9, tooLong, patternBytes(40, 2), 64), host::kStatusFailed);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{9, L"kept", 30}}));
}

// Every way a write can end without committing leaves the stored item as it
// was, and leaves no partial file behind.
struct UnfinishedWrite {
    const char* what;
    int32_t failWriteAfter;  // file writes that succeed before one fails; -1 none
    int32_t failCommit;      // 1: the rename fails
    int32_t closeArgument;   // what closeWrite gets
    int32_t expectedClose;   // what closeWrite answers
};

// Each way of ending a write runs twice, once per commit mode, since the two modes rename the
// partial file by different means and each has to clean up after itself.
class DirectoryStoreUnfinished : public DirectoryStore,
                                 public ::testing::WithParamInterface<std::tuple<UnfinishedWrite, bool>> {
protected:
    void SetUp() override {
        DirectoryStore::SetUp();
        host::setDurableCommits(std::get<1>(GetParam()));
    }
};

TEST_P(DirectoryStoreUnfinished, LeavesTheStoredItemAsItWas) {
    const UnfinishedWrite& c = std::get<0>(GetParam());
    const std::vector<uint8_t> old = patternBytes(300000, 11);
    ASSERT_EQ(driver_.write(kArea, 5, L"old name", old, 65536), host::kStatusOk);

    host::WriteHandle* handle = driver_.openWrite(kArea, 5);
    ASSERT_NE(handle, nullptr);
    handle->setItemName(L"new name");
    // Failures are armed only after the old item is stored and the new write is open. Armed
    // earlier, they would be used up by the set-up and the new write would go through.
    if (c.failWriteAfter >= 0)
        host::failFileStepForTesting(host::FileStep::kWrite, c.failWriteAfter);
    if (c.failCommit)
        host::failFileStepForTesting(host::FileStep::kCommit, 0);
    const std::vector<uint8_t> fresh = patternBytes(200000, 12);
    uint32_t accepted = 0;
    // Four chunks of 50,000 bytes, each one file write. With failWriteAfter 2 the third fails and
    // the fourth is refused, so 100,000 bytes are accepted. With 4 all 200,000 are accepted and
    // the failure falls on the fifth write, made at close for the name and the footer.
    for (size_t done = 0; done < fresh.size(); done += 50000)
        accepted += driver_.writeChunk(handle, fresh.data() + done, 50000);
    if (c.failWriteAfter >= 0) {
        EXPECT_EQ(accepted, 50000u * static_cast<uint32_t>(c.failWriteAfter))
            << "chunks after a failed one are refused";
    }
    // While the write is open the old item is what everybody sees.
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{5, L"old name", 300000}}));
    // Abandoning with 0 is an orderly end and answers OK. The argument 2 is refused, yet it ends
    // the write too: the folder check below expects 5.item alone, with no partial file left.
    EXPECT_EQ(handle->closeWrite(c.closeArgument), c.expectedClose);

    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{5, L"old name", 300000}}));
    EXPECT_EQ(readBack(5), old);
    EXPECT_EQ(hctest::filesIn(areaFolder()), std::vector<std::wstring>{L"5.item"});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DirectoryStoreUnfinished,
    ::testing::Combine(::testing::Values(UnfinishedWrite{"abandoned", -1, 0, 0, host::kStatusOk},
                                         UnfinishedWrite{"bad close argument", -1, 0, 2, host::kStatusRefused},
                                         UnfinishedWrite{"first chunk fails", 0, 0, 1, host::kStatusFailed},
                                         UnfinishedWrite{"third chunk fails", 2, 0, 1, host::kStatusFailed},
                                         UnfinishedWrite{"name and footer fail", 4, 0, 1, host::kStatusFailed},
                                         UnfinishedWrite{"rename fails", -1, 1, 1, host::kStatusFailed}),
                       ::testing::Bool()),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names and needs each to
        // be unique. "third chunk fails" with durable commits becomes third_chunk_fails_durable;
        // without the commit kind the two runs of a case would clash.
        std::string name = std::string(std::get<0>(info.param).what) + " " + commitKindName(std::get<1>(info.param));
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST_F(DirectoryStore, APartialFileLeftByADeadWriterIsNeverListedAndIsSweptByTheNextConnect) {
    ASSERT_EQ(driver_.write(kArea, 4, L"item", patternBytes(10, 1), 64), host::kStatusOk);
    const std::wstring leftover = areaFolder() + L"\\4.99999-1.partial";
    const std::wstring otherArea = areaFolder(kArea + 1) + L"\\12.99999-7.partial";
    // The leftover holds a complete, valid item named "ghost". A listing that judged files by
    // content alone would show it, so its absence proves that the file name decides.
    ASSERT_TRUE(hctest::writeFileBytes(leftover, itemFileBytes(4, patternBytes(3, 9), L"ghost")));
    ::CreateDirectoryW(areaFolder(kArea + 1).c_str(), nullptr);
    ASSERT_TRUE(hctest::writeFileBytes(otherArea, patternBytes(5, 2)));
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{4, L"item", 10}}));

    // A writer that is still writing keeps its partial file.
    host::WriteHandle* live = driver_.openWrite(kArea, 5);
    ASSERT_NE(live, nullptr);
    // Counted while 4.item, the leftover and the live writer's partial file are all there. The
    // sweep must take exactly one of them, hence filesBefore - 1 further down.
    const size_t filesBefore = hctest::filesIn(areaFolder()).size();

    // A process starting up connects: what dead writers left goes.
    alignas(4) unsigned char block[sizeof(host::HostClient)];
    // A second client next to the fixture's connected one, placed in a block on the stack. Its
    // destructor therefore has to be called by hand and the memory must not be deleted.
    auto* client = new (block) host::HostClient();
    EXPECT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "sweep", ""), host::kStatusOk);
    client->~HostClient();
    EXPECT_FALSE(hctest::fileExists(leftover));
    // The sweep covers the whole root: this area was never used through a client, only filled by
    // hand, and its leftover goes as well.
    EXPECT_FALSE(hctest::fileExists(otherArea));
    EXPECT_EQ(hctest::filesIn(areaFolder()).size(), filesBefore - 1) << "the live writer's partial file stays";
    EXPECT_EQ(live->closeWrite(0), host::kStatusOk);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{4, L"item", 10}}));
}

// Both writes hold data at the same time, so each needs a partial file of its own. The first
// commit must neither end nor alter the second write, and the second then replaces the whole item,
// name and content together.
TEST_P(DirectoryStoreCommit, TwoOpenWritesOfOneItemDoNotDisturbEachOtherAndTheLastCommitWins) {
    host::WriteHandle* first = driver_.openWrite(kArea, 8);
    host::WriteHandle* second = driver_.openWrite(kArea, 8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<uint8_t> a = patternBytes(1000, 1), b = patternBytes(2000, 2);
    first->setItemName(L"first");
    second->setItemName(L"second");
    EXPECT_EQ(driver_.writeChunk(first, a.data(), 1000), 1000u);
    EXPECT_EQ(driver_.writeChunk(second, b.data(), 2000), 2000u);
    EXPECT_EQ(first->closeWrite(1), host::kStatusOk);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{8, L"first", 1000}}));
    EXPECT_EQ(second->closeWrite(1), host::kStatusOk);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{8, L"second", 2000}}));
    EXPECT_EQ(readBack(8), b);
}

TEST_P(DirectoryStoreCommit, AReaderKeepsTheBytesItOpenedAcrossACommitAndARemoval) {
    const std::vector<uint8_t> old = patternBytes(100000, 1);
    ASSERT_EQ(driver_.write(kArea, 2, L"old", old, 65536), host::kStatusOk);
    host::ReadHandle* reader = driver_.openRead(kArea, 2);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> got(old.size());
    EXPECT_EQ(driver_.readChunk(reader, 0, got.data(), 1000), 1000u);

    const std::vector<uint8_t> fresh = patternBytes(5, 2);
    const int32_t committed = driver_.write(kArea, 2, L"new", fresh, 64);
    // With a reader on the old file the replacement may succeed or fail, and the test accepts
    // either. What it does not accept is a mixture: the answer must agree with what a new reader
    // gets, all new bytes after OK and all old ones otherwise.
    if (committed == host::kStatusOk)
        EXPECT_EQ(readBack(2), fresh);
    else
        EXPECT_EQ(readBack(2), old);
    // Windows refuses to delete a file that is open unless the open handles share delete access,
    // so this depends on how the library opens files for reading. The reader still has to deliver
    // the remaining 99,000 bytes afterwards.
    EXPECT_EQ(driver_.remove(kArea, 2), host::kStatusOk);

    EXPECT_EQ(driver_.readChunk(reader, 1000, got.data() + 1000, 99000), 99000u);
    EXPECT_EQ(got, old);
    reader->closeRead();
    EXPECT_TRUE(driver_.list(kArea).empty());
}

TEST_F(DirectoryStore, FilesOfOtherNamesAreNeitherListedNorMoved) {
    ASSERT_EQ(driver_.write(kArea, 1, L"good one", patternBytes(50, 1), 64), host::kStatusOk);
    ASSERT_EQ(driver_.write(kArea, 14, L"upper case", patternBytes(2, 14), 64), host::kStatusOk);
    // "14.ITEM" is the file that opening item 14 reads, so it is listed.
    ASSERT_TRUE(::MoveFileW(itemFile(14).c_str(), (areaFolder() + L"\\14.ITEM").c_str()));
    const std::wstring folder = areaFolder();
    // These bytes form a sound item 5, so nothing but the file name can keep the copies out of the
    // listing.
    const std::vector<uint8_t> valid5 = itemFileBytes(5, patternBytes(40, 5), L"five");
    // Each entry misses the exact form of an id followed by .item: a leading zero, a sign, extra
    // text after the extension, no id at all. 4294967296 is one more than the largest 32-bit id,
    // and a parser that let it wrap round would read it as 0.
    const std::vector<std::wstring> foreign = {
        L"readme.txt", L"05.item",    L"+5.item", L"4294967296.item",
        L"5.item.bak", L"5.ITEM2",    L".item",
    };
    for (const std::wstring& name : foreign)
        ASSERT_TRUE(hctest::writeFileBytes(folder + L"\\" + name, valid5));
    // A folder may carry a perfectly good item name. It must be passed over quietly, neither
    // opened as a file nor set aside as damaged.
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\12.item").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(hctest::writeFileBytes(folder + L"\\sub\\5.item", valid5));

    int32_t status = -1;
    EXPECT_EQ(driver_.list(kArea, &status),
              (std::vector<ListedItem>{{1, L"good one", 50}, {14, L"upper case", 2}}));
    EXPECT_EQ(status, host::kStatusOk);
    for (const std::wstring& name : foreign)
        EXPECT_EQ(hctest::readFileBytes(folder + L"\\" + name), valid5)
            << "untouched: " << name.c_str();
    EXPECT_EQ(hctest::readFileBytes(folder + L"\\sub\\5.item"), valid5);
    EXPECT_FALSE(hctest::fileExists(folder + L"\\damaged"));
    EXPECT_TRUE(notices_.texts.empty());
    EXPECT_EQ(readBack(14), patternBytes(2, 14));
}

// One way an item file can be damaged, made from the bytes of a good one.
struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>& file);
};

// The good item each case starts from: 40 content bytes, then the name.
constexpr uint32_t kDamagedId = 9;
// Keep this at four units: kFooterAt counts on that length. With a longer or shorter name the
// offsets below would change other bytes than the ones their cases speak of.
const std::wstring kDamagedName = L"nine";
constexpr size_t kDamagedContent = 40;
// With Windows' two-byte wchar_t this is 40 + 4 * 2 = 48.
constexpr size_t kFooterAt = kDamagedContent + 4 * sizeof(wchar_t);  // where the footer starts

// Offsets count from the footer's start: content size at 0, item id at 8, name checksum at 12,
// version at 16, content checksum at 20. Changing the size's low bit turns 40 into 41, which no
// longer fits the file's length. The altered content checksum must be noticed by a listing that
// reads no content, so the footer has to be protected as a whole and not just the name.
const Damage kDamages[] = {
    {"cut short by a byte", [](std::vector<uint8_t>& f) { f.pop_back(); }},
    {"cut to nothing", [](std::vector<uint8_t>& f) { f.clear(); }},
    {"a byte grown in front", [](std::vector<uint8_t>& f) { f.insert(f.begin(), 0x00); }},
    {"bad footer magic", [](std::vector<uint8_t>& f) { f.back() ^= 0x20; }},
    {"a name byte flipped", [](std::vector<uint8_t>& f) { f[kDamagedContent + 1] ^= 0x01; }},
    {"bad name checksum", [](std::vector<uint8_t>& f) { f[kFooterAt + 12] ^= 0x80; }},
    {"content size changed", [](std::vector<uint8_t>& f) { f[kFooterAt + 0] ^= 0x01; }},
    {"footer of another item", [](std::vector<uint8_t>& f) { f[kFooterAt + 8] = 8; }},
    {"version 0", [](std::vector<uint8_t>& f) { f[kFooterAt + 16] = 0; }},
    {"version 2 read as 1", [](std::vector<uint8_t>& f) { f[kFooterAt + 16] = 1; }},
    {"content checksum in the footer changed",
     [](std::vector<uint8_t>& f) { f[kFooterAt + 20] ^= 0x04; }},
    {"not an item at all", [](std::vector<uint8_t>& f) { f = patternBytes(f.size(), 77); }},
};

class DirectoryStoreDamage : public DirectoryStore, public ::testing::WithParamInterface<Damage> {};

// Follows one damaged item through its life: it drops out of the listing while its neighbour
// stays, its bytes move unchanged to the damaged folder, one notice names both paths, and the id
// is free for a new write that leaves the set-aside copy alone.
TEST_P(DirectoryStoreDamage, IsSetAsideAtListingWithANoticeAndKept) {
    ASSERT_EQ(driver_.write(kArea, 1, L"neighbour", patternBytes(10, 1), 64), host::kStatusOk);
    ASSERT_EQ(driver_.write(kArea, kDamagedId, kDamagedName, patternBytes(kDamagedContent, 9), 64),
              host::kStatusOk);
    std::vector<uint8_t> damaged = hctest::readFileBytes(itemFile(kDamagedId));
    // Checks the layout the damage table relies on before any byte is changed. If the footer grew
    // or moved, this stops the test instead of letting each case damage the wrong field.
    ASSERT_EQ(damaged.size(), kFooterAt + sizeof(host::ItemFooter));
    GetParam().apply(damaged);
    ASSERT_TRUE(hctest::writeFileBytes(itemFile(kDamagedId), damaged));

    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{1, L"neighbour", 10}}));
    EXPECT_FALSE(hctest::fileExists(itemFile(kDamagedId)));
    EXPECT_EQ(hctest::readFileBytes(setAsidePath(kDamagedId, 1)), damaged) << "kept as it was";
    EXPECT_EQ(notices_.texts.size(), 1u);
    EXPECT_EQ(notices_.countMentioning(
                  {L"item 9 ", L"damaged", itemFile(kDamagedId), setAsidePath(kDamagedId, 1)}),
              1u);
    EXPECT_EQ(setAsideFiles(kArea),
              (std::vector<SetAsideFile>{{setAsidePath(kDamagedId, 1), kDamagedId}}));

    // Listed again: nothing more to say; the set-aside file stays.
    EXPECT_EQ(driver_.list(kArea).size(), 1u);
    EXPECT_EQ(notices_.texts.size(), 1u);
    // The item can be written anew.
    ASSERT_EQ(driver_.write(kArea, kDamagedId, L"mended", patternBytes(4, 4), 64), host::kStatusOk);
    EXPECT_EQ(readBack(kDamagedId), patternBytes(4, 4));
    EXPECT_TRUE(hctest::fileExists(setAsidePath(kDamagedId, 1)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DirectoryStoreDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ' || ch == '\'')
                                     ch = '_';
                             return name;
                         });

TEST_F(DirectoryStore, OpeningADamagedItemFailsAndSetsItAside) {
    ASSERT_EQ(driver_.write(kArea, 6, L"six", patternBytes(100, 6), 64), host::kStatusOk);
    std::vector<uint8_t> damaged = hctest::readFileBytes(itemFile(6));
    // Cutting three bytes off the end leaves the footer incomplete. Here no listing comes first,
    // so opening has to find the damage and move the file by itself. That is why the first open
    // answers failed and the second one not found.
    damaged.resize(damaged.size() - 3);
    ASSERT_TRUE(hctest::writeFileBytes(itemFile(6), damaged));
    int32_t status = -1;
    EXPECT_EQ(driver_.openRead(kArea, 6, &status), nullptr);
    EXPECT_EQ(status, host::kStatusFailed);
    EXPECT_EQ(hctest::readFileBytes(setAsidePath(6, 1)), damaged);
    EXPECT_EQ(notices_.countMentioning({L"item 6 ", itemFile(6), setAsidePath(6, 1)}), 1u);
    EXPECT_EQ(driver_.openRead(kArea, 6, &status), nullptr);
    EXPECT_EQ(status, host::kStatusNotFound) << "set aside, the item is gone";
}

// A flipped content byte at `at` (from the end when negative), read in
// chunks of `chunk` bytes, the last chunk first when `lastFirst`.
struct ContentFlip {
    const char* what;
    int32_t at;
    uint32_t chunk;
    bool lastFirst;
};

class DirectoryStoreContentFlip : public DirectoryStore,
                                  public ::testing::WithParamInterface<ContentFlip> {};

TEST_P(DirectoryStoreContentFlip, FailsTheReadAtItsEndAndSetsTheFileAside) {
    const ContentFlip& c = GetParam();
    constexpr uint32_t kSize = 200000;
    ASSERT_EQ(driver_.write(kArea, 21, L"flipped", patternBytes(kSize, 21), 65536),
              host::kStatusOk);
    std::vector<uint8_t> file = hctest::readFileBytes(itemFile(21));
    // Content starts at the beginning of the file, so a content position is also a file position.
    // A negative position counts from the end of the content, not of the file: -1 gives 200000 - 1
    // = 199999, the last content byte.
    file[c.at >= 0 ? static_cast<size_t>(c.at) : kSize - static_cast<size_t>(-c.at)] ^= 0x10;
    ASSERT_TRUE(hctest::writeFileBytes(itemFile(21), file));
    // The listing reads only footers and names: it cannot see the damage.
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{21, L"flipped", kSize}}));

    host::ReadHandle* reader = driver_.openRead(kArea, 21);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> out(kSize);
    // Start of the chunk that reaches the end. For 65536-byte chunks it is 3 * 65536 = 196608,
    // leaving 3392 bytes; for 9999-byte chunks it is 20 * 9999 = 199980, leaving 20.
    const uint32_t lastAt = (kSize - 1) / c.chunk * c.chunk;
    uint32_t delivered = 0;
    if (c.lastFirst) {
        // The flipped byte 5 lies in the first chunk, which has not been asked for, and yet this
        // read must deliver nothing. Reaching the end has to settle the checksum of the whole
        // content, including parts the caller has not read.
        EXPECT_EQ(driver_.readChunk(reader, lastAt, out.data() + lastAt, c.chunk), 0u)
            << "the completing chunk";
    } else {
        // Chunks before the last are delivered even when they contain the flipped byte, because
        // the checksum is settled only at the end. A caller may therefore not rely on the content
        // until its final chunk has arrived.
        for (uint32_t at = 0; at < kSize; at += c.chunk) {
            const uint32_t got = driver_.readChunk(reader, at, out.data() + at, c.chunk);
            delivered += got;
            if (got == 0)
                break;
        }
        EXPECT_EQ(delivered, lastAt) << "everything but the completing chunk";
    }
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), c.chunk), 0u) << "the handle has failed";
    reader->closeRead();

    EXPECT_FALSE(hctest::fileExists(itemFile(21)));
    EXPECT_EQ(hctest::readFileBytes(setAsidePath(21, 1)), file);
    EXPECT_EQ(
        notices_.countMentioning({L"item 21 ", L"content", itemFile(21), setAsidePath(21, 1)}), 1u);
    EXPECT_TRUE(driver_.list(kArea).empty());
    EXPECT_EQ(setAsideFiles(kArea), (std::vector<SetAsideFile>{{setAsidePath(21, 1), 21}}));
}

INSTANTIATE_TEST_SUITE_P(Places, DirectoryStoreContentFlip,
                         ::testing::Values(ContentFlip{"first byte", 0, 65536, false},
                                           ContentFlip{"middle byte", 100001, 65536, false},
                                           ContentFlip{"last byte", -1, 65536, false},
                                           ContentFlip{"odd chunks", 77777, 9999, false},
                                           ContentFlip{"last chunk read first", 5, 65536, true}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

TEST_F(DirectoryStore, WholeContentReadsBackInAnyOrderOfChunks) {
    const std::vector<uint8_t> bytes = patternBytes(150000, 31);
    ASSERT_EQ(driver_.write(kArea, 31, L"intact", bytes, 65536), host::kStatusOk);
    host::ReadHandle* reader = driver_.openRead(kArea, 31);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> out(bytes.size());
    // The end first, then the rest, with one chunk read twice.
    EXPECT_EQ(driver_.readChunk(reader, 100000, out.data() + 100000, 50000), 50000u);
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), 60000), 60000u);
    // Overlaps the previous read by 10,000 bytes, 50000 to 59999. A checksum simply continued over
    // the delivered chunks would count these twice and take an intact file for a damaged one.
    EXPECT_EQ(driver_.readChunk(reader, 50000, out.data() + 50000, 50000), 50000u);
    EXPECT_EQ(driver_.readChunk(reader, 100000, out.data() + 100000, 50000), 50000u);
    reader->closeRead();
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(notices_.texts.empty());
    EXPECT_TRUE(hctest::fileExists(itemFile(31)));
}

TEST_F(DirectoryStore, TheFooterHoldsTheCrc32OfTheContent) {
    const std::string check = "123456789";  // CRC-32 check value 0xCBF43926
    ASSERT_EQ(driver_.write(kArea, 2, L"n", std::vector<uint8_t>(check.begin(), check.end()), 64),
              host::kStatusOk);
    const std::vector<uint8_t> file = hctest::readFileBytes(itemFile(2));
    host::ItemFooter footer;
    ASSERT_GE(file.size(), sizeof footer);
    // The footer is the last sizeof footer bytes of the file. It is copied out because that
    // position need not be aligned for the struct, and the size check before it keeps the
    // subtraction from wrapping on a short file.
    std::memcpy(&footer, file.data() + file.size() - sizeof footer, sizeof footer);
    EXPECT_EQ(footer.version, 2u);
    EXPECT_EQ(footer.contentCrc, 0xCBF43926u);
}

TEST_F(DirectoryStore, AVersionOneFileStillReadsWithoutAContentCheck) {
    const std::vector<uint8_t> bytes = patternBytes(70000, 8);
    ASSERT_TRUE(::CreateDirectoryW(areaFolder().c_str(), nullptr));
    ASSERT_TRUE(hctest::writeFileBytes(itemFile(8), itemFileBytes(8, bytes, L"written before")));
    std::vector<uint8_t> altered = bytes;
    // The second file differs from the first in one content byte, but its footer has nothing to
    // compare that byte with. It must read back as altered, without a notice, which shows that
    // version 1 files skip the content check.
    altered[5] ^= 0xFF;
    ASSERT_TRUE(
        hctest::writeFileBytes(itemFile(10), itemFileBytes(10, altered, L"no sum to check")));
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{8, L"written before", 70000},
                                                            {10, L"no sum to check", 70000}}));
    EXPECT_EQ(readBack(8), bytes);
    EXPECT_EQ(readBack(10), altered);
    EXPECT_TRUE(notices_.texts.empty());
    EXPECT_TRUE(setAsideFiles(kArea).empty());
}

// An unknown newer version is not damage. The file stays out of the listing but keeps its place
// and its bytes, so a library that knows version 3 can still read it. As it is never moved, each
// listing meets it again: one notice after the first, two after the second.
TEST_F(DirectoryStore, AFileOfANewerFormatIsLeftWhereItIsWithANoticeEachTime) {
    const std::vector<uint8_t> newer = itemFileBytes(11, patternBytes(5, 11), L"eleven", 3);
    ASSERT_TRUE(::CreateDirectoryW(areaFolder().c_str(), nullptr));
    ASSERT_TRUE(hctest::writeFileBytes(itemFile(11), newer));
    for (size_t listing = 1; listing <= 2; ++listing) {
        EXPECT_TRUE(driver_.list(kArea).empty());
        EXPECT_EQ(notices_.countMentioning({L"item 11 ", L"version 3", itemFile(11)}), listing);
    }
    EXPECT_EQ(hctest::readFileBytes(itemFile(11)), newer);
    EXPECT_TRUE(setAsideFiles(kArea).empty());
}

TEST_F(DirectoryStore, AnItemHeldOpenByAnotherProgramIsLeftInPlaceWithANoticeAndListedOnceFree) {
    ASSERT_EQ(driver_.write(kArea, 13, L"locked", patternBytes(3, 13), 64), host::kStatusOk);
    // A share mode of 0 lets nobody else open the file, so the library's own attempt ends in a
    // sharing violation. That says nothing about the content, so the file must not be set aside,
    // and opening the item answers failed and not the not found of a missing item.
    HANDLE locked = ::CreateFileW(itemFile(13).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(driver_.list(kArea).empty());
    EXPECT_EQ(notices_.countMentioning({L"item 13 ", L"cannot be read now", itemFile(13)}), 1u);
    int32_t status = -1;
    EXPECT_EQ(driver_.openRead(kArea, 13, &status), nullptr);
    EXPECT_EQ(status, host::kStatusFailed);
    ::CloseHandle(locked);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{13, L"locked", 3}}));
    EXPECT_TRUE(setAsideFiles(kArea).empty());
}

TEST_F(DirectoryStore, SetAsideFilesGetFreshNumbersAndAreEnumeratedByIdAndNumber) {
    // Writes an item, spoils the last byte of its footer and lists the area, and it is the listing
    // that moves the file away. An ASSERT failing in here leaves only the lambda, not the test
    // around it.
    auto damage = [this](uint32_t id) {
        ASSERT_EQ(driver_.write(kArea, id, L"doomed", patternBytes(20, id), 64), host::kStatusOk);
        std::vector<uint8_t> file = hctest::readFileBytes(itemFile(id));
        file.back() ^= 1;
        ASSERT_TRUE(hctest::writeFileBytes(itemFile(id), file));
        driver_.list(kArea);
    };
    damage(9);
    damage(3);
    damage(9);
    ASSERT_TRUE(hctest::writeFileBytes(areaFolder() + L"\\damaged\\notes.txt", {'?'}));
    // Sorted by id and then by number, not by the time of damage, since item 9 was spoiled before
    // item 3. A file whose name has no item form is reported with id 0 and comes last, although 0
    // is below the other ids.
    EXPECT_EQ(setAsideFiles(kArea),
              (std::vector<SetAsideFile>{{setAsidePath(3, 1), 3},
                                         {setAsidePath(9, 1), 9},
                                         {setAsidePath(9, 2), 9},
                                         {areaFolder() + L"\\damaged\\notes.txt", 0}}));
    // Without a callback the call only counts. An area with nothing set aside answers 0, while one
    // outside the range answers -1, so a caller can tell the two apart.
    EXPECT_EQ(host::listSetAsideItems(kArea, nullptr, nullptr), 4);
    EXPECT_EQ(host::listSetAsideItems(kArea + 1, nullptr, nullptr), 0);
    EXPECT_EQ(host::listSetAsideItems(-1, nullptr, nullptr), -1);
    EXPECT_EQ(host::listSetAsideItems(host::kMaxStorageArea + 1, nullptr, nullptr), -1);

    // The first call, without a buffer, answers the length without the terminator. The second is
    // told size() + 1, as a std::wstring has room for the closing zero behind its last character.
    std::wstring folder(host::setAsideFolder(kArea, nullptr, 0), L'\0');
    host::setAsideFolder(kArea, folder.data(), static_cast<uint32_t>(folder.size() + 1));
    EXPECT_EQ(folder, areaFolder() + L"\\damaged");
    EXPECT_EQ(host::setAsideFolder(-1, nullptr, 0), 0u);
}

TEST_F(DirectoryStore, ReadChunksStopAtTheEndAndAfterAFailure) {
    const std::vector<uint8_t> bytes = patternBytes(1000, 3);
    ASSERT_EQ(driver_.write(kArea, 30, L"r", bytes, 1000), host::kStatusOk);
    host::ReadHandle* reader = driver_.openRead(kArea, 30);
    ASSERT_NE(reader, nullptr);

    std::vector<uint8_t> out(2000, 0xEE);
    EXPECT_EQ(driver_.readChunk(reader, 600, out.data(), 300), 300u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 300, bytes.begin() + 600));
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(driver_.readChunk(reader, 900, out.data(), 500), 100u) << "cut at the end";
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, bytes.begin() + 900));
    EXPECT_EQ(out[100], 0xEE) << "nothing written past what was delivered";
    EXPECT_EQ(driver_.readChunk(reader, 1000, out.data(), 10), 0u);
    // This offset is above INT32_MAX and would turn negative in a signed 32-bit variable. Reads at
    // or past the end and reads of no bytes deliver 0 without failing the handle, as the ordinary
    // read of 10 bytes after them shows.
    EXPECT_EQ(driver_.readChunk(reader, 4000000000u, out.data(), 10), 0u);
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), 0), 0u);
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), 10), 10u);

    // A null destination does fail the handle, unlike the empty reads above. From here on even a
    // proper request gets nothing, and the handle can only be closed.
    EXPECT_EQ(driver_.readChunk(reader, 0, nullptr, 10), 0u);
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), 10), 0u) << "a failed handle stays failed";
    reader->closeRead();
}

// A failed chunk spoils the whole write: the good chunk after it is refused, and closing with 1
// answers failed instead of committing the ten bytes taken earlier. There was no item 31 before,
// and none may appear now.
TEST_F(DirectoryStore, WriteChunksFromANullSourceFailTheWrite) {
    host::WriteHandle* handle = driver_.openWrite(kArea, 31);
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> bytes = patternBytes(10, 1);
    EXPECT_EQ(driver_.writeChunk(handle, bytes.data(), 10), 10u);
    EXPECT_EQ(driver_.writeChunk(handle, nullptr, 10), 0u);
    EXPECT_EQ(driver_.writeChunk(handle, bytes.data(), 10), 0u);
    EXPECT_EQ(handle->closeWrite(1), host::kStatusFailed);
    int32_t status = -1;
    EXPECT_EQ(driver_.openRead(kArea, 31, &status), nullptr);
    EXPECT_EQ(status, host::kStatusNotFound);
}

TEST_F(DirectoryStore, RemovalAnswersWhetherThereWasAnItem) {
    ASSERT_EQ(driver_.write(kArea, 40, L"x", patternBytes(5, 1), 64), host::kStatusOk);
    ASSERT_EQ(driver_.write(kArea, 41, L"y", patternBytes(6, 1), 64), host::kStatusOk);
    EXPECT_EQ(driver_.remove(kArea, 40), host::kStatusOk);
    EXPECT_EQ(driver_.remove(kArea, 40), host::kStatusNotFound);
    EXPECT_EQ(driver_.remove(kArea + 1, 41), host::kStatusNotFound) << "areas are separate";
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{41, L"y", 6}}));
    int32_t status = -1;
    EXPECT_EQ(driver_.openRead(kArea, 40, &status), nullptr);
    EXPECT_EQ(status, host::kStatusNotFound);
}

TEST_F(DirectoryStore, AreasAreSeparateNumberedFolders) {
    ASSERT_EQ(driver_.write(0, 1, L"area zero", patternBytes(1, 0), 64), host::kStatusOk);
    ASSERT_EQ(driver_.write(host::kMaxStorageArea, 1, L"last area", patternBytes(2, 0), 64),
              host::kStatusOk);
    EXPECT_EQ(driver_.list(0), (std::vector<ListedItem>{{1, L"area zero", 1}}));
    EXPECT_EQ(driver_.list(host::kMaxStorageArea), (std::vector<ListedItem>{{1, L"last area", 2}}));
    EXPECT_TRUE(hctest::fileExists(root_ / L"0\\1.item"));
    EXPECT_TRUE(hctest::fileExists(root_ / L"65535\\1.item"));
    int32_t status = -1;
    EXPECT_TRUE(driver_.list(17, &status).empty()) << "never written";
    // An area without a folder is simply empty, not an error. Contrast this with an area out of
    // range, which is refused.
    EXPECT_EQ(status, host::kStatusOk);
}

TEST_F(DirectoryStore, RefusesAreasOutsideTheRangeItemIdZeroAndABadCreateFlag) {
    int32_t status = -1;
    // The two values just outside 0 to 65535 and the two ends of the type, where arithmetic on the
    // area could overflow before a range check.
    for (int32_t area : {-1, host::kMaxStorageArea + 1, INT32_MIN, INT32_MAX}) {
        EXPECT_TRUE(driver_.list(area, &status).empty());
        EXPECT_EQ(status, host::kStatusRefused) << area;
        EXPECT_EQ(driver_.openWrite(area, 1, &status), nullptr);
        EXPECT_EQ(status, host::kStatusRefused) << area;
        EXPECT_EQ(driver_.openRead(area, 1, &status), nullptr);
        EXPECT_EQ(status, host::kStatusRefused) << area;
        EXPECT_EQ(driver_.remove(area, 1), host::kStatusRefused) << area;
    }
    EXPECT_EQ(driver_.openWrite(kArea, 0, &status), nullptr);
    EXPECT_EQ(status, host::kStatusRefused);
    EXPECT_EQ(driver_.openRead(kArea, 0, &status), nullptr);
    EXPECT_EQ(status, host::kStatusRefused);
    EXPECT_EQ(driver_.remove(kArea, 0), host::kStatusRefused);

    const int32_t request = client_->newRequestId();
    // Goes to the client directly to pass a create flag of 0. The answer comes through the
    // recorder and has to be fetched with next().
    client_->openWrite(request, recorder_.writeOpen(), kArea, 1, /*create=*/0);
    const hctest::Event e = driver_.next();
    EXPECT_EQ(e.status, host::kStatusRefused);
    EXPECT_EQ(e.writeHandle, nullptr);
    // A refusal must come before any work on disk, so not even the area's folder may have been
    // made.
    EXPECT_EQ(hctest::filesIn(root_.path()).size(), 0u);
    EXPECT_FALSE(hctest::fileExists(areaFolder()));
}

TEST_F(DirectoryStore, TheLargestIdIsAnOrdinaryItem) {
    ASSERT_EQ(driver_.write(kArea, UINT32_MAX, L"max", patternBytes(3, 1), 64), host::kStatusOk);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{UINT32_MAX, L"max", 3}}));
    // UINT32_MAX is written out in full as 4294967295, the highest number an item file name can
    // hold. Only id 0 is kept out of use.
    EXPECT_TRUE(hctest::fileExists(areaFolder() + L"\\4294967295.item"));
}

// ---- the root setting and connecting ------------------------------------------

std::wstring currentRoot() {
    // Asks for the length first and then fetches the text, with one unit more than size() for the
    // terminator.
    std::wstring out(host::storeRoot(nullptr, 0), L'\0');
    host::storeRoot(out.data(), static_cast<uint32_t>(out.size() + 1));
    return out;
}

class StoreRoot : public ::testing::Test {
protected:
    // Both sources of the root are cleared, since either would carry over into later tests.
    // Passing null to SetEnvironmentVariableW deletes the variable.
    void TearDown() override {
        host::setStoreRoot(nullptr);
        ::SetEnvironmentVariableW(host::kStoreRootVariable, nullptr);
    }
    hctest::TempFolder temp_;
};

TEST_F(StoreRoot, ACallBeatsTheEnvironmentWhichBeatsTheDefault) {
    ::SetEnvironmentVariableW(host::kStoreRootVariable, nullptr);
    host::setStoreRoot(nullptr);
    const std::wstring fallback = currentRoot();
    const std::wstring suffix = L"\\HostItemStore";
    // Only the end of the default is compared, as the folder it lies in depends on the machine.
    // The length check comes first because the subtraction in substr would wrap round for a
    // shorter path.
    ASSERT_GT(fallback.size(), suffix.size());
    EXPECT_EQ(fallback.substr(fallback.size() - suffix.size()), suffix);

    ::SetEnvironmentVariableW(host::kStoreRootVariable, (temp_ / L"from-env\\").c_str());
    // The variable was set with a trailing backslash and the root comes back without it, so paths
    // joined to it get a single separator.
    EXPECT_EQ(currentRoot(), temp_ / L"from-env");

    host::setStoreRoot((temp_ / L"from-call").c_str());
    EXPECT_EQ(currentRoot(), temp_ / L"from-call");

    host::setStoreRoot(L"");
    EXPECT_EQ(currentRoot(), temp_ / L"from-env");
}

TEST_F(StoreRoot, ARelativeRootIsFixedAgainstTheCurrentFolderWhenSet) {
    wchar_t saved[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(temp_.path().c_str()));
    host::setStoreRoot(L"relative");
    // The current folder is changed back before the root is read. If the relative path were
    // resolved at use and not when set, the answer would now lie under the saved folder.
    ASSERT_TRUE(::SetCurrentDirectoryW(saved));
    EXPECT_EQ(currentRoot(), temp_ / L"relative");
}

TEST_F(StoreRoot, ACutCopyStillAnswersTheFullLength) {
    host::setStoreRoot((temp_ / L"abc").c_str());
    wchar_t out[4];
    // Four units hold three characters and the terminator. The return value is still the full
    // length, so a caller sees that the copy was cut when the value is not below the buffer's
    // size.
    EXPECT_EQ(host::storeRoot(out, 4), (temp_ / L"abc").size());
    EXPECT_EQ(std::wstring(out), (temp_ / L"abc").substr(0, 3));
}

TEST_F(StoreRoot, ConnectCreatesTheRootOrFailsWhenItCannot) {
    host::setStoreRoot((temp_ / L"a\\b\\c").c_str());
    hctest::ClientBox client;
    EXPECT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "key", nullptr),
              host::kStatusOk);
    EXPECT_TRUE(hctest::fileExists(temp_ / L"a\\b\\c"));

    ASSERT_TRUE(hctest::writeFileBytes(temp_ / L"plain-file", {1}));
    host::setStoreRoot((temp_ / L"plain-file\\store").c_str());
    // The same client was connected a moment ago. The failed second attempt must also end the
    // earlier connection, which the refused listing below confirms.
    EXPECT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "key", nullptr),
              host::kStatusFailed);
    hctest::Recorder recorder;
    hctest::Driver driver(*client, recorder);
    int32_t status = -1;
    driver.list(1, &status);
    EXPECT_EQ(status, host::kStatusRefused) << "a failed connect leaves the client unconnected";
}

TEST_F(StoreRoot, ARootThatIsAFileMakesWritesFail) {
    host::setStoreRoot((temp_ / L"store").c_str());
    hctest::ClientBox client;
    // Connecting needs a root that can be created, so the root is switched to a plain file only
    // afterwards. The write then has to find out for itself that no area folder can be made, and
    // answers failed and not refused, since its arguments are in order.
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(hctest::writeFileBytes(temp_ / L"blocker", {1}));
    host::setStoreRoot((temp_ / L"blocker").c_str());
    hctest::Recorder recorder;
    hctest::Driver driver(*client, recorder);
    int32_t status = -1;
    EXPECT_EQ(driver.openWrite(1, 1, &status), nullptr);
    EXPECT_EQ(status, host::kStatusFailed);
    EXPECT_TRUE(driver.list(1, &status).empty());
}

}  // namespace
