// The directory store on real folders: round trips, atomic replacement,
// damaged and foreign files, names, areas and the root setting.
#include "client_harness.h"

#include "tools/host_client/item_file.h"

#include <cstring>

namespace {

using hctest::Driver;
using hctest::ListedItem;
using hctest::patternBytes;

constexpr int32_t kArea = 42;

std::vector<uint8_t> itemFileBytes(uint32_t id, const std::vector<uint8_t>& content,
                                   const std::wstring& name) {
    const host::ItemFooter footer =
        host::makeItemFooter(id, static_cast<uint32_t>(content.size()), name.c_str(),
                             static_cast<uint32_t>(name.size()));
    std::vector<uint8_t> bytes = content;
    const auto* nameBytes = reinterpret_cast<const uint8_t*>(name.data());
    bytes.insert(bytes.end(), nameBytes, nameBytes + name.size() * sizeof(wchar_t));
    const auto* footerBytes = reinterpret_cast<const uint8_t*>(&footer);
    bytes.insert(bytes.end(), footerBytes, footerBytes + sizeof footer);
    return bytes;
}

class DirectoryStore : public ::testing::Test {
protected:
    void SetUp() override {
        host::setDeliveryMode(host::DeliveryMode::queued);
        host::setStoreRoot(root_.path().c_str());
        ASSERT_TRUE(client_.connect());
    }
    void TearDown() override {
        host::failFileStepForTesting(host::FileStep::write, -1);
        host::failFileStepForTesting(host::FileStep::commit, -1);
        client_.destroy();
        host::setStoreRoot(nullptr);
    }

    std::wstring areaFolder(int32_t area = kArea) const { return root_ / std::to_wstring(area); }
    std::vector<uint8_t> readBack(uint32_t id, int32_t area = kArea) {
        std::vector<uint8_t> out;
        EXPECT_EQ(driver_.read(area, id, out, 4096), host::kStatusOk) << "item " << id;
        return out;
    }

    hctest::TempFolder root_;
    hctest::ClientBox client_;
    hctest::Recorder recorder_;
    Driver driver_{*client_, recorder_};
};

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

TEST_F(DirectoryStore, ReplacingAnItemKeepsOnlyTheNewNameAndBytes) {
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
        std::wstring(host::kMaxNameUnits, L'x'),
    };
    std::vector<ListedItem> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto id = static_cast<uint32_t>(i + 1);
        ASSERT_EQ(driver_.write(kArea, id, names[i], patternBytes(i, id), 64), host::kStatusOk)
            << "name " << i;
        expected.push_back({id, names[i], static_cast<uint32_t>(i)});
    }
    EXPECT_EQ(driver_.list(kArea), expected);
    // The names never reached the file system.
    EXPECT_EQ(hctest::filesIn(areaFolder()).size(), names.size());
    EXPECT_EQ(hctest::filesIn(root_.path()).size(), 0u);
}

TEST_F(DirectoryStore, ANameLongerThanTheLimitFailsTheWriteAndKeepsTheItem) {
    ASSERT_EQ(driver_.write(kArea, 9, L"kept", patternBytes(30, 1), 64), host::kStatusOk);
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

class DirectoryStoreUnfinished : public DirectoryStore,
                                 public ::testing::WithParamInterface<UnfinishedWrite> {};

TEST_P(DirectoryStoreUnfinished, LeavesTheStoredItemAsItWas) {
    const UnfinishedWrite& c = GetParam();
    const std::vector<uint8_t> old = patternBytes(300000, 11);
    ASSERT_EQ(driver_.write(kArea, 5, L"old name", old, 65536), host::kStatusOk);

    host::WriteHandle* handle = driver_.openWrite(kArea, 5);
    ASSERT_NE(handle, nullptr);
    handle->setItemName(L"new name");
    if (c.failWriteAfter >= 0)
        host::failFileStepForTesting(host::FileStep::write, c.failWriteAfter);
    if (c.failCommit)
        host::failFileStepForTesting(host::FileStep::commit, 0);
    const std::vector<uint8_t> fresh = patternBytes(200000, 12);
    uint32_t accepted = 0;
    for (size_t done = 0; done < fresh.size(); done += 50000)
        accepted += driver_.writeChunk(handle, fresh.data() + done, 50000);
    if (c.failWriteAfter >= 0) {
        EXPECT_EQ(accepted, 50000u * static_cast<uint32_t>(c.failWriteAfter))
            << "chunks after a failed one are refused";
    }
    // While the write is open the old item is what everybody sees.
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{5, L"old name", 300000}}));
    EXPECT_EQ(handle->closeWrite(c.closeArgument), c.expectedClose);

    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{5, L"old name", 300000}}));
    EXPECT_EQ(readBack(5), old);
    EXPECT_EQ(hctest::filesIn(areaFolder()), std::vector<std::wstring>{L"5.item"});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DirectoryStoreUnfinished,
    ::testing::Values(UnfinishedWrite{"abandoned", -1, 0, 0, host::kStatusOk},
                      UnfinishedWrite{"bad close argument", -1, 0, 2, host::kStatusRefused},
                      UnfinishedWrite{"first chunk fails", 0, 0, 1, host::kStatusFailed},
                      UnfinishedWrite{"third chunk fails", 2, 0, 1, host::kStatusFailed},
                      UnfinishedWrite{"name and footer fail", 4, 0, 1, host::kStatusFailed},
                      UnfinishedWrite{"rename fails", -1, 1, 1, host::kStatusFailed}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST_F(DirectoryStore, APartialFileLeftByADeadWriterIsNeverListedAndIsSweptByTheNextWrite) {
    ASSERT_EQ(driver_.write(kArea, 4, L"item", patternBytes(10, 1), 64), host::kStatusOk);
    const std::wstring leftover = areaFolder() + L"\\4.99999-1.partial";
    ASSERT_TRUE(hctest::writeFileBytes(leftover, itemFileBytes(4, patternBytes(3, 9), L"ghost")));
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{4, L"item", 10}}));

    host::WriteHandle* handle = driver_.openWrite(kArea, 4);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(hctest::fileExists(leftover));
    EXPECT_EQ(handle->closeWrite(0), host::kStatusOk);
}

TEST_F(DirectoryStore, TwoOpenWritesOfOneItemDoNotDisturbEachOtherAndTheLastCommitWins) {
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

TEST_F(DirectoryStore, AReaderKeepsTheBytesItOpenedAcrossACommitAndARemoval) {
    const std::vector<uint8_t> old = patternBytes(100000, 1);
    ASSERT_EQ(driver_.write(kArea, 2, L"old", old, 65536), host::kStatusOk);
    host::ReadHandle* reader = driver_.openRead(kArea, 2);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> got(old.size());
    EXPECT_EQ(driver_.readChunk(reader, 0, got.data(), 1000), 1000u);

    const std::vector<uint8_t> fresh = patternBytes(5, 2);
    const int32_t committed = driver_.write(kArea, 2, L"new", fresh, 64);
    if (committed == host::kStatusOk)
        EXPECT_EQ(readBack(2), fresh);
    else
        EXPECT_EQ(readBack(2), old);
    EXPECT_EQ(driver_.remove(kArea, 2), host::kStatusOk);

    EXPECT_EQ(driver_.readChunk(reader, 1000, got.data() + 1000, 99000), 99000u);
    EXPECT_EQ(got, old);
    reader->closeRead();
    EXPECT_TRUE(driver_.list(kArea).empty());
}

TEST_F(DirectoryStore, ForeignDamagedAndUnreadableFilesAreSkipped) {
    ASSERT_EQ(driver_.write(kArea, 1, L"good one", patternBytes(50, 1), 64), host::kStatusOk);
    ASSERT_EQ(driver_.write(kArea, 8, L"good eight", patternBytes(60, 8), 64), host::kStatusOk);
    ASSERT_EQ(driver_.write(kArea, 20, L"good twenty", patternBytes(70, 20), 64), host::kStatusOk);
    const std::wstring folder = areaFolder();
    const std::vector<uint8_t> valid5 = itemFileBytes(5, patternBytes(40, 5), L"five");

    std::vector<uint8_t> flippedName = itemFileBytes(9, patternBytes(40, 9), L"nine");
    flippedName[40] ^= 0x01;
    std::vector<uint8_t> badMagic = valid5;
    badMagic.back() ^= 0x20;
    std::vector<uint8_t> cut = hctest::readFileBytes(folder + L"\\1.item");
    cut.pop_back();
    std::vector<uint8_t> grown = valid5;
    grown.insert(grown.begin(), 0x00);
    std::vector<uint8_t> badVersion = itemFileBytes(11, {}, L"eleven");
    badVersion[badVersion.size() - 16] = 2;  // ItemFooter::version
    const struct {
        const wchar_t* name;
        std::vector<uint8_t> bytes;
    } planted[] = {
        {L"readme.txt", {'h', 'i'}},
        {L"05.item", valid5},  // leading zero
        {L"+5.item", valid5},
        {L"4294967296.item", itemFileBytes(0, {}, L"overflow")},  // beyond uint32
        {L"5.item.bak", valid5},
        {L"5.ITEM2", valid5},
        {L"14.ITEM", itemFileBytes(14, patternBytes(2, 14), L"upper case")},
        {L"7.item", hctest::readFileBytes(folder + L"\\8.item")},  // copied: footer says 8
        {L"9.item", flippedName},
        {L"2.item", badMagic},
        {L"3.item", cut},
        {L"4.item", grown},
        {L"6.item", {}},
        {L"10.item", patternBytes(31, 10)},
        {L"11.item", badVersion},
        {L".item", valid5},
    };
    for (const auto& p : planted)
        ASSERT_TRUE(hctest::writeFileBytes(folder + L"\\" + p.name, p.bytes));
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\12.item").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(hctest::writeFileBytes(folder + L"\\sub\\5.item", valid5));

    // A valid item another program holds open without sharing.
    ASSERT_TRUE(hctest::writeFileBytes(folder + L"\\13.item",
                                       itemFileBytes(13, patternBytes(3, 13), L"locked")));
    HANDLE locked = ::CreateFileW((folder + L"\\13.item").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);

    // "14.ITEM" is the file that opening item 14 reads, so it is listed.
    const std::vector<ListedItem> good = {{1, L"good one", 50},
                                          {8, L"good eight", 60},
                                          {14, L"upper case", 2},
                                          {20, L"good twenty", 70}};
    int32_t status = -1;
    EXPECT_EQ(driver_.list(kArea, &status), good);
    EXPECT_EQ(status, host::kStatusOk);

    int32_t openStatus = -1;
    for (uint32_t damaged : {2u, 3u, 4u, 6u, 7u, 9u, 10u, 11u}) {
        EXPECT_EQ(driver_.openRead(kArea, damaged, &openStatus), nullptr);
        EXPECT_EQ(openStatus, host::kStatusFailed) << "item " << damaged;
    }
    EXPECT_EQ(driver_.openRead(kArea, 13, &openStatus), nullptr);
    EXPECT_EQ(openStatus, host::kStatusFailed);

    ::CloseHandle(locked);
    std::vector<ListedItem> withUnlocked = good;
    withUnlocked.insert(withUnlocked.begin() + 2, {13, L"locked", 3});
    EXPECT_EQ(driver_.list(kArea), withUnlocked);

    // A damaged item can still be replaced by a good one.
    ASSERT_EQ(driver_.write(kArea, 9, L"mended", patternBytes(4, 4), 64), host::kStatusOk);
    EXPECT_EQ(readBack(9), patternBytes(4, 4));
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
    EXPECT_EQ(driver_.readChunk(reader, 4000000000u, out.data(), 10), 0u);
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), 0), 0u);
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), 10), 10u);

    EXPECT_EQ(driver_.readChunk(reader, 0, nullptr, 10), 0u);
    EXPECT_EQ(driver_.readChunk(reader, 0, out.data(), 10), 0u) << "a failed handle stays failed";
    reader->closeRead();
}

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
    EXPECT_EQ(status, host::kStatusOk);
}

TEST_F(DirectoryStore, RefusesAreasOutsideTheRangeItemIdZeroAndABadCreateFlag) {
    int32_t status = -1;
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
    client_->openWrite(request, recorder_.writeOpen(), kArea, 1, /*create=*/0);
    const hctest::Event e = driver_.next();
    EXPECT_EQ(e.status, host::kStatusRefused);
    EXPECT_EQ(e.writeHandle, nullptr);
    EXPECT_EQ(hctest::filesIn(root_.path()).size(), 0u);
    EXPECT_FALSE(hctest::fileExists(areaFolder()));
}

TEST_F(DirectoryStore, TheLargestIdIsAnOrdinaryItem) {
    ASSERT_EQ(driver_.write(kArea, UINT32_MAX, L"max", patternBytes(3, 1), 64), host::kStatusOk);
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{UINT32_MAX, L"max", 3}}));
    EXPECT_TRUE(hctest::fileExists(areaFolder() + L"\\4294967295.item"));
}

// ---- the root setting and connecting ------------------------------------------

std::wstring currentRoot() {
    std::wstring out(host::storeRoot(nullptr, 0), L'\0');
    host::storeRoot(out.data(), static_cast<uint32_t>(out.size() + 1));
    return out;
}

class StoreRoot : public ::testing::Test {
protected:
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
    ASSERT_GT(fallback.size(), suffix.size());
    EXPECT_EQ(fallback.substr(fallback.size() - suffix.size()), suffix);

    ::SetEnvironmentVariableW(host::kStoreRootVariable, (temp_ / L"from-env\\").c_str());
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
    ASSERT_TRUE(::SetCurrentDirectoryW(saved));
    EXPECT_EQ(currentRoot(), temp_ / L"relative");
}

TEST_F(StoreRoot, ACutCopyStillAnswersTheFullLength) {
    host::setStoreRoot((temp_ / L"abc").c_str());
    wchar_t out[4];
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
