// The scripted backend: a working in-memory store by default, and every
// scripted fault the entry store's tests rely on.
#include "client_harness.h"

#include <cstring>

namespace {

using hctest::ClientBox;
using hctest::Driver;
using hctest::Event;
using hctest::EventKind;
using hctest::ListedItem;
using hctest::patternBytes;
using hctest::Recorder;
using host::Fault;
using host::FaultDelivery;
using host::RequestKind;

// The last test spells this number out in the path "9\\4.item", so the two must change together.
constexpr int32_t kArea = 9;

// These three helpers set one field and leave the rest at Fault's defaults, so a test changes a
// single aspect of the answer.
Fault statusFault(int32_t status) {
    Fault f;
    f.status = status;
    return f;
}
// Zero is a real scripted count here, not a way of saying "no fault", and -1 stands for the
// largest unsigned count.
Fault chunkFault(int32_t bytes) {
    Fault f;
    f.chunkBytes = bytes;
    return f;
}
Fault deliveryFault(FaultDelivery how) {
    Fault f;
    f.delivery = how;
    return f;
}

// Installs the backend before the fixture's client binds to a backend.
struct Installed {
    explicit Installed(host::ScriptedBackend& backend) {
        host::setDeliveryMode(host::DeliveryMode::kQueued);
        host::ScriptedBackend::installForTesting(&backend);
    }
    // Runs before the backend is destroyed, because the fixture declares installed_ after backend_
    // and members are destroyed in reverse order.
    ~Installed() {
        host::ScriptedBackend::installForTesting(nullptr);
        host::setDeliveryMode(host::DeliveryMode::kQueued);
    }
};

// The order of the members matters. The backend is built first, then installed, and only then is
// the client created, so that it binds to this backend and not to the directory store. The driver
// comes last because it refers to both the client and the recorder.
class Scripted : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client_.connect());
        backend_.putItem(kArea, 1, L"one", patternBytes(1000, 1));
        backend_.putItem(kArea, 2, L"two", patternBytes(20, 2));
        // Comes last so that request(0) in a test is that test's own first request. Tests that
        // check the log by index rely on this.
        backend_.clearRequests();
    }
    // The open is answered without faults; faults scripted after it apply
    // to the handle's requests.
    host::ReadHandle* openReader(uint32_t id) { return driver_.openRead(kArea, id); }

    host::ScriptedBackend backend_;
    Installed installed_{backend_};
    ClientBox client_;
    Recorder recorder_;
    Driver driver_{*client_, recorder_};
};

TEST_F(Scripted, WithoutFaultsItIsAWorkingStoreThatLogsEveryRequest) {
    const std::vector<uint8_t> bytes = patternBytes(250, 7);
    // 250 bytes in chunks of 100 make three writes: 100, 100 and 50. Reading them back takes four
    // requests, because the driver goes on until a chunk comes back empty.
    ASSERT_EQ(driver_.write(kArea, 3, L"three", bytes, 100), host::kStatusOk);
    EXPECT_EQ(backend_.itemBytes(kArea, 3), bytes);
    EXPECT_EQ(backend_.itemName(kArea, 3), L"three");
    EXPECT_EQ(driver_.list(kArea),
              (std::vector<ListedItem>{{1, L"one", 1000}, {2, L"two", 20}, {3, L"three", 250}}));
    std::vector<uint8_t> out;
    ASSERT_EQ(driver_.read(kArea, 3, out, 100), host::kStatusOk);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(driver_.remove(kArea, 3), host::kStatusOk);
    EXPECT_FALSE(backend_.hasItem(kArea, 3));
    EXPECT_EQ(driver_.remove(kArea, 3), host::kStatusNotFound);

    // Requests are logged whatever their outcome, so the second removal appears although it found
    // nothing.
    const RequestKind expected[] = {
        RequestKind::kOpenWrite,  RequestKind::kSetItemName, RequestKind::kWriteChunk,
        RequestKind::kWriteChunk, RequestKind::kWriteChunk,  RequestKind::kCloseWrite,
        RequestKind::kList,       RequestKind::kOpenRead,    RequestKind::kReadChunk,
        RequestKind::kReadChunk,  RequestKind::kReadChunk,   RequestKind::kReadChunk,
        RequestKind::kCloseRead,  RequestKind::kRemove,      RequestKind::kRemove,
    };
    ASSERT_EQ(backend_.requestCount(), static_cast<int32_t>(std::size(expected)));
    for (int32_t i = 0; i < backend_.requestCount(); ++i)
        EXPECT_EQ(backend_.request(i).kind, expected[i]) << "request " << i;
    // The reads start at index 8, so index 10 is the third one, at offset 200. Its length is the
    // 100 bytes asked for, not the 50 that were left.
    const host::RequestRecord chunk = backend_.request(10);
    EXPECT_EQ(chunk.offset, 200u);
    EXPECT_EQ(chunk.length, 100u);
    EXPECT_EQ(chunk.itemId, 3u);
    EXPECT_EQ(backend_.request(5).argument, 1) << "closeWrite's commit flag";
    EXPECT_EQ(backend_.openHandleCount(), 0);
    EXPECT_EQ(backend_.misuseCount(), 0);
}

// Pairs a kind of request with the status its callback is made to carry.
struct RefusalCase {
    RequestKind kind;
    int32_t status;
};

class ScriptedRefusal : public Scripted, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ScriptedRefusal, AnswersTheStatusAndChangesNothing) {
    const RefusalCase& c = GetParam();
    // The fault must be scripted before the request is sent, and it waits until a request of that
    // kind arrives.
    backend_.scriptFault(c.kind, statusFault(c.status));
    int32_t status = -1;
    switch (c.kind) {
    case RequestKind::kList:
        EXPECT_TRUE(driver_.list(kArea, &status).empty());
        break;
    case RequestKind::kOpenRead:
        EXPECT_EQ(driver_.openRead(kArea, 1, &status), nullptr);
        break;
    case RequestKind::kOpenWrite:
        EXPECT_EQ(driver_.openWrite(kArea, 1, &status), nullptr);
        break;
    case RequestKind::kRemove:
        status = driver_.remove(kArea, 1);
        break;
    // Catches a kind added to refusalCases() without a branch here, which would otherwise test
    // nothing.
    default:
        FAIL();
    }
    EXPECT_EQ(status, c.status);
    // Item 1 is the target of the opens and the removal, so its survival shows that a refused
    // request had no effect. A refused open must not leave a handle behind either.
    EXPECT_TRUE(backend_.hasItem(kArea, 1));
    EXPECT_EQ(backend_.openHandleCount(), 0);
    EXPECT_EQ(backend_.faultsLeft(), 0);
    // The fault was spent on that one request.
    EXPECT_EQ(driver_.list(kArea).size(), 2u);
}

// Four kinds times five statuses give 20 cases. A negative status is included to show that the
// value is passed through with its sign.
std::vector<RefusalCase> refusalCases() {
    std::vector<RefusalCase> cases;
    for (RequestKind kind :
         {RequestKind::kList, RequestKind::kOpenRead, RequestKind::kOpenWrite, RequestKind::kRemove})
        for (int32_t status : {1, 2, 3, 7, -1})
            cases.push_back({kind, status});
    return cases;
}

std::string refusalName(const ::testing::TestParamInfo<RefusalCase>& info) {
    // Indexed by the enum's value, so the names must stay in the order of RequestKind, with kList
    // at 0 and kRemove at 3.
    static const char* const kinds[] = {"list", "openRead", "openWrite", "remove"};
    const int32_t s = info.param.status;
    // GoogleTest doesn't accept a minus sign in a test name, so status -1 on a listing becomes
    // "list_status_minus1".
    return std::string(kinds[static_cast<int>(info.param.kind)]) + "_status_" +
           (s < 0 ? "minus" + std::to_string(-s) : std::to_string(s));
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, ScriptedRefusal, ::testing::ValuesIn(refusalCases()),
                         refusalName);

TEST_F(Scripted, AnOpenCanSucceedWithANullHandle) {
    for (RequestKind kind : {RequestKind::kOpenRead, RequestKind::kOpenWrite}) {
        Fault f;
        // Item 1 exists, so the null handle comes from the fault alone. Code that receives an open
        // must check the handle as well as the status.
        f.nullHandle = 1;
        backend_.scriptFault(kind, f);
        const int32_t request = client_->newRequestId();
        if (kind == RequestKind::kOpenRead)
            client_->openRead(request, recorder_.readOpen(), kArea, 1);
        else
            client_->openWrite(request, recorder_.writeOpen(), kArea, 1, 1);
        const Event e = driver_.next();
        EXPECT_EQ(e.requestId, request);
        EXPECT_EQ(e.status, host::kStatusOk);
        EXPECT_EQ(e.readHandle, nullptr);
        EXPECT_EQ(e.writeHandle, nullptr);
    }
    // Status 0 scripted on a read of a missing item: success, no handle.
    backend_.scriptFault(RequestKind::kOpenRead, statusFault(0));
    // Item 99 was never stored. The scripted 0 replaces the not-found answer, but there is still
    // nothing to hand out.
    client_->openRead(client_->newRequestId(), recorder_.readOpen(), kArea, 99);
    const Event e = driver_.next();
    EXPECT_EQ(e.status, host::kStatusOk);
    EXPECT_EQ(e.readHandle, nullptr);
    EXPECT_EQ(backend_.openHandleCount(), 0);
}

// The reported count may be a lie, but the bytes moved are the smaller of that count, taken as
// unsigned, and the 100 asked for. So 40 moves 40, while 5000 moves 100, and -1, read as
// 4294967295, also moves 100.
struct ChunkCase {
    const char* what;
    int32_t reported;  // the scripted byte count
    uint32_t moved;    // bytes that really move of the 100 asked
};

class ScriptedChunks : public Scripted, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ScriptedChunks, ReadsMoveOnlyWhatTheyReportAndNeverMoreThanAsked) {
    const ChunkCase& c = GetParam();
    host::ReadHandle* reader = openReader(1);
    ASSERT_NE(reader, nullptr);
    backend_.scriptFault(RequestKind::kReadChunk, chunkFault(c.reported));
    // The buffer is three times the length asked for and filled with a marker, so a write beyond
    // the first 100 bytes would show up without leaving the buffer.
    std::vector<uint8_t> out(300, 0xEE);
    // Offset 500 leaves 500 bytes in the item, so the limit being tested is the length asked for
    // and not the item's end.
    EXPECT_EQ(driver_.readChunk(reader, 500, out.data(), 100), static_cast<uint32_t>(c.reported));
    const std::vector<uint8_t> item = patternBytes(1000, 1);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.moved, item.begin() + 500));
    // Everything after the moved bytes must keep the marker. In the "short" case that is out[40]
    // to out[299].
    EXPECT_TRUE(std::all_of(out.begin() + c.moved, out.end(), [](uint8_t b) { return b == 0xEE; }));
    reader->closeRead();
}

TEST_P(ScriptedChunks, WritesKeepOnlyWhatTheyReportAndNeverMoreThanGiven) {
    const ChunkCase& c = GetParam();
    host::WriteHandle* writer = driver_.openWrite(kArea, 5);
    ASSERT_NE(writer, nullptr);
    backend_.scriptFault(RequestKind::kWriteChunk, chunkFault(c.reported));
    const std::vector<uint8_t> bytes = patternBytes(100, 5);
    EXPECT_EQ(driver_.writeChunk(writer, bytes.data(), 100), static_cast<uint32_t>(c.reported));
    EXPECT_EQ(writer->closeWrite(1), host::kStatusOk);
    // What the callback claims doesn't reach the stored item: with 5000 reported, the item holds
    // the 100 bytes given.
    EXPECT_EQ(backend_.itemBytes(kArea, 5),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.moved));
}

INSTANTIATE_TEST_SUITE_P(Claims, ScriptedChunks,
                         ::testing::Values(ChunkCase{"nothing", 0, 0}, ChunkCase{"short", 40, 40},
                                           ChunkCase{"one_more", 101, 100},
                                           ChunkCase{"far_more", 5000, 100},
                                           ChunkCase{"all_bits", -1, 100}),
                         [](const auto& info) { return std::string(info.param.what); });

// Item 2 has 20 bytes. From offset 15 there are 5 left, and offset 20 is exactly the end, which
// gives an empty chunk and not an error.
TEST_F(Scripted, ARealReadPastTheEndIsShort) {
    host::ReadHandle* reader = openReader(2);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> out(100);
    EXPECT_EQ(driver_.readChunk(reader, 15, out.data(), 100), 5u);
    EXPECT_EQ(driver_.readChunk(reader, 20, out.data(), 100), 0u);
    reader->closeRead();
}

TEST_F(Scripted, CallbacksCanCarryARequestIdNobodySent) {
    host::ReadHandle* reader = openReader(1);
    ASSERT_NE(reader, nullptr);
    Fault f;
    f.requestIdDelta = -3;
    backend_.scriptFault(RequestKind::kReadChunk, f);
    // f is changed after it was scripted for the chunk, yet the chunk is still expected to come
    // back with -3. Each scriptFault call therefore has to take the values as they are at that
    // moment.
    f.requestIdDelta = 1000;
    backend_.scriptFault(RequestKind::kOpenRead, f);
    backend_.scriptFault(RequestKind::kRemove, f);

    // A fresh recorder makes the three callbacks events 0 to 2; recorder_ already holds the open
    // made by openReader.
    Recorder recorder;
    uint8_t out[10];
    const int32_t chunk = client_->newRequestId();
    reader->readChunk(chunk, recorder.readChunk(), 0, out, 10);
    const int32_t read = client_->newRequestId();
    client_->openRead(read, recorder.readOpen(), kArea, 1);
    const int32_t remove = client_->newRequestId();
    client_->removeItem(remove, recorder.remove(), kArea, 2);
    EXPECT_EQ(client_->dispatch(), 3);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[0].requestId, chunk - 3);
    EXPECT_EQ(recorder.events[1].requestId, read + 1000);
    EXPECT_EQ(recorder.events[2].requestId, remove + 1000);
    ASSERT_NE(recorder.events[1].readHandle, nullptr);
    // Only the id was altered. The handle is real and has to be closed like one that came with the
    // right id.
    recorder.events[1].readHandle->closeRead();
    reader->closeRead();
}

TEST_F(Scripted, ADuplicatedCallbackComesBackLaterWithAStaleId) {
    host::ReadHandle* reader = openReader(1);
    ASSERT_NE(reader, nullptr);
    // The original is delivered as usual and the copy goes to the held list, where it stays until
    // the test releases it.
    backend_.scriptFault(RequestKind::kReadChunk, deliveryFault(FaultDelivery::kDuplicate));
    uint8_t out[100];
    const uint32_t first = driver_.readChunk(reader, 0, out, 100);
    EXPECT_EQ(first, 100u);
    const int32_t staleId = recorder_.events.back().requestId;
    EXPECT_EQ(driver_.readChunk(reader, 100, out, 100), 100u);
    // The second read took no fault, so the one held callback is still the copy of the first read.
    EXPECT_EQ(backend_.heldCount(), 1);

    const size_t before = recorder_.events.size();
    backend_.releaseHeld();
    // In queued mode a release only moves the callback into the client's queue, so a dispatch is
    // needed before it arrives.
    EXPECT_EQ(client_->dispatch(), 1);
    ASSERT_EQ(recorder_.events.size(), before + 1);
    EXPECT_EQ(recorder_.events.back().kind, EventKind::kReadChunk);
    EXPECT_EQ(recorder_.events.back().requestId, staleId);
    EXPECT_EQ(recorder_.events.back().bytes, 100u);
    reader->closeRead();
}

TEST_F(Scripted, HeldCallbacksWaitAndCanBeReleasedInAnyOrder) {
    for (int i = 0; i < 3; ++i)
        backend_.scriptFault(RequestKind::kRemove, deliveryFault(FaultDelivery::kHold));
    int32_t ids[3];
    for (int i = 0; i < 3; ++i) {
        ids[i] = client_->newRequestId();
        client_->removeItem(ids[i], recorder_.remove(), kArea, 50 + i);
    }
    EXPECT_EQ(client_->dispatch(), 0) << "held, not queued";
    EXPECT_EQ(backend_.heldCount(), 3);

    // Indexes refer to what is still held. Releasing index 1 of three leaves ids[0] and ids[2] at
    // 0 and 1, so index 2 is now out of range. The reversed release then sends ids[2] before
    // ids[0].
    EXPECT_TRUE(backend_.releaseHeldAt(1));
    EXPECT_FALSE(backend_.releaseHeldAt(2));
    EXPECT_FALSE(backend_.releaseHeldAt(-1));
    backend_.releaseHeldReversed();
    EXPECT_EQ(backend_.heldCount(), 0);
    EXPECT_EQ(client_->dispatch(), 3);
    ASSERT_EQ(recorder_.events.size(), 3u);
    EXPECT_EQ(recorder_.events[0].requestId, ids[1]);
    EXPECT_EQ(recorder_.events[1].requestId, ids[2]);
    EXPECT_EQ(recorder_.events[2].requestId, ids[0]);
}

TEST_F(Scripted, HeldCallbacksReleasedInImmediateModeArriveInsideTheRelease) {
    backend_.scriptFault(RequestKind::kList, deliveryFault(FaultDelivery::kHold));
    backend_.scriptFault(RequestKind::kList, deliveryFault(FaultDelivery::kHold));
    host::setDeliveryMode(host::DeliveryMode::kImmediate);
    client_->listItems(client_->newRequestId(), recorder_.list(), kArea);
    // Area 77 is empty, which tells the two listings apart: two items and then none shows that
    // releaseHeld goes oldest first.
    client_->listItems(client_->newRequestId(), recorder_.list(), 77);
    EXPECT_TRUE(recorder_.events.empty());
    // The mode in force at the release decides how a held callback travels, so both arrive before
    // this call returns.
    backend_.releaseHeld();
    ASSERT_EQ(recorder_.events.size(), 2u);
    EXPECT_EQ(recorder_.events[0].items.size(), 2u);
    EXPECT_TRUE(recorder_.events[1].items.empty());
}

TEST_F(Scripted, ADroppedOpenNeverArrivesAndItsHandleIsClosedUnseen) {
    backend_.scriptFault(RequestKind::kOpenWrite, deliveryFault(FaultDelivery::kDrop));
    backend_.scriptFault(RequestKind::kOpenRead, deliveryFault(FaultDelivery::kHold));
    client_->openWrite(client_->newRequestId(), recorder_.writeOpen(), kArea, 1, 1);
    client_->openRead(client_->newRequestId(), recorder_.readOpen(), kArea, 1);
    EXPECT_EQ(client_->dispatch(), 0);
    // The dropped open's handle is already closed, so the one left belongs to the held read.
    EXPECT_EQ(backend_.openHandleCount(), 1) << "the held open still carries its handle";
    backend_.dropHeld();
    EXPECT_EQ(backend_.openHandleCount(), 0);
    EXPECT_TRUE(recorder_.events.empty());
    // The backend closed these handles itself. The log holds only what a caller requested, so no
    // close appears in it.
    EXPECT_EQ(backend_.countRequests(RequestKind::kCloseRead), 0);
    EXPECT_EQ(backend_.countRequests(RequestKind::kCloseWrite), 0);
}

TEST_F(Scripted, AHeldCallbackWhoseClientIsGoneIsDropped) {
    {
        ClientBox other;
        ASSERT_TRUE(other.connect());
        backend_.scriptFault(RequestKind::kOpenRead, deliveryFault(FaultDelivery::kHold));
        // The client is destroyed while the backend holds its callback. The handle stays open
        // until the release, which finds the client gone, closes the handle and delivers nothing.
        other->openRead(other->newRequestId(), recorder_.readOpen(), kArea, 1);
    }
    EXPECT_EQ(backend_.openHandleCount(), 1);
    backend_.releaseHeld();
    EXPECT_EQ(backend_.openHandleCount(), 0);
    EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(Scripted, AFailedCommitKeepsTheStoredItem) {
    backend_.scriptFault(RequestKind::kCloseWrite, statusFault(host::kStatusFailed));
    // The write's earlier steps succeed and the fault strikes at the commit, whose status the
    // driver returns. New bytes and a new name must replace the old ones together or not at all.
    EXPECT_EQ(driver_.write(kArea, 1, L"replacement", patternBytes(5, 9), 64), host::kStatusFailed);
    EXPECT_EQ(backend_.itemBytes(kArea, 1), patternBytes(1000, 1));
    EXPECT_EQ(backend_.itemName(kArea, 1), L"one");
    // An abandoned write keeps it too.
    host::WriteHandle* writer = driver_.openWrite(kArea, 1);
    ASSERT_NE(writer, nullptr);
    const std::vector<uint8_t> bytes = patternBytes(5, 9);
    EXPECT_EQ(driver_.writeChunk(writer, bytes.data(), 5), 5u);
    // Abandoning a write on purpose is a success, so the status alone doesn't say that something
    // was stored.
    EXPECT_EQ(writer->closeWrite(0), host::kStatusOk);
    EXPECT_EQ(backend_.itemBytes(kArea, 1), patternBytes(1000, 1));
}

TEST_F(Scripted, CallsOnAClosedHandleAreCountedAndIgnored) {
    host::ReadHandle* reader = openReader(1);
    host::WriteHandle* writer = driver_.openWrite(kArea, 8);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    reader->closeRead();
    EXPECT_EQ(writer->closeWrite(1), host::kStatusOk);
    const size_t before = recorder_.events.size();
    uint8_t out[4];
    reader->readChunk(client_->newRequestId(), recorder_.readChunk(), 0, out, 4);
    reader->closeRead();
    writer->setItemName(L"late");
    writer->writeChunk(client_->newRequestId(), recorder_.writeChunk(), out, 4);
    EXPECT_EQ(writer->closeWrite(1), host::kStatusRefused);
    // Counts the five calls made after the closes: readChunk, closeRead, setItemName, writeChunk
    // and closeWrite. None of them sends a callback; closeWrite alone can report the refusal,
    // through its return value.
    EXPECT_EQ(backend_.misuseCount(), 5);
    EXPECT_EQ(client_->dispatch(), 0);
    EXPECT_EQ(recorder_.events.size(), before);
    EXPECT_EQ(backend_.itemName(kArea, 8), L"");
}

// Faults wait in a line for their own kind. The removals answer 3, then 1, and the third finds no
// fault left and succeeds, because the refused ones left item 1 in place.
TEST_F(Scripted, FaultsApplyToTheirOwnKindInTheOrderScripted) {
    backend_.scriptFault(RequestKind::kRemove, statusFault(3));
    backend_.scriptFault(RequestKind::kRemove, statusFault(1));
    EXPECT_EQ(backend_.faultsLeft(), 2);
    EXPECT_EQ(driver_.list(kArea).size(), 2u) << "a listing takes no remove fault";
    EXPECT_EQ(driver_.remove(kArea, 1), 3);
    EXPECT_EQ(driver_.remove(kArea, 1), 1);
    EXPECT_EQ(driver_.remove(kArea, 1), host::kStatusOk);
    EXPECT_EQ(backend_.faultsLeft(), 0);
}

TEST_F(Scripted, ListingsCarryAnyIdNameAndClaimedSize) {
    // The fixture's two items are removed so that the listing below can be compared whole.
    backend_.eraseItem(kArea, 1);
    backend_.eraseItem(kArea, 2);
    // The literal is split after each \x1f because a hex escape takes in every hex digit that
    // follows. Written together, \x1f and 1 would be read as the single character 0x1F1.
    const std::wstring prefixed =
        L"#ext#9\x1f"
        L"1\x1f"
        L"0";
    backend_.putItem(kArea, 0, L"id zero", patternBytes(1, 0));
    backend_.putItem(kArea, 600, prefixed, patternBytes(2, 0));
    backend_.putItem(kArea, UINT32_MAX, L"", {});
    backend_.putItem(kArea, 64, L"claims more", patternBytes(10, 0));
    // Changes only the size a listing claims, 1073741824 bytes; the item keeps its 10. A reader
    // must go by the chunks it receives, not by the listed size.
    backend_.setListedSize(kArea, 64, 1u << 30);
    backend_.putItem(kArea + 1, 5, L"another area", {});
    EXPECT_EQ(backend_.itemCount(kArea), 4);
    // The order is by numeric id: 64 comes before 600, where sorting as text would put it after.
    // The item in area 10 must not appear.
    EXPECT_EQ(driver_.list(kArea), (std::vector<ListedItem>{{0, L"id zero", 1},
                                                            {64, L"claims more", 1u << 30},
                                                            {600, prefixed, 2},
                                                            {UINT32_MAX, L"", 0}}));
    // Reading the item that claims more delivers what it really has.
    host::ReadHandle* reader = openReader(64);
    ASSERT_NE(reader, nullptr);
    uint8_t out[100];
    EXPECT_EQ(driver_.readChunk(reader, 0, out, 100), 10u);
    reader->closeRead();
}

TEST_F(Scripted, TheHostCanRefuseServiceOrTheConnection) {
    // The fixture's own client connected in SetUp, before this, so a new client is needed to see
    // the block.
    backend_.setBlocked(1);
    {
        ClientBox client;
        EXPECT_NE(client->isBlocked(), 0);
        EXPECT_NE(std::wstring(client->blockedMessage("appkey")).find(L"appkey"),
                  std::wstring::npos);
        EXPECT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "appkey", ""),
                  host::kStatusRefused);
    }
    backend_.setBlocked(0);
    backend_.setConnectAnswer(2);
    ClientBox client;
    EXPECT_EQ(client->isBlocked(), 0);
    // The scripted answer is returned as it is. Being nonzero, it also leaves the client
    // unconnected, so the removal below is refused and item 1 stays.
    EXPECT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "appkey", ""), 2);
    Recorder recorder;
    Driver driver(*client, recorder);
    EXPECT_EQ(driver.remove(kArea, 1), host::kStatusRefused);
    EXPECT_TRUE(backend_.hasItem(kArea, 1));
}

// Doesn't use the fixture, because the backend has to be destroyed in the middle of the test while
// its client lives on. It therefore sets up the mode and the store root itself.
TEST(ScriptedInstall, DestroyingTheBackendUninstallsItAndItsClientsKeepWorking) {
    host::setDeliveryMode(host::DeliveryMode::kQueued);
    hctest::TempFolder root;
    host::setStoreRoot(root.path().c_str());
    auto backend = std::make_unique<host::ScriptedBackend>();
    host::ScriptedBackend::installForTesting(backend.get());
    backend->putItem(kArea, 4, L"in memory", patternBytes(6, 4));
    ClientBox scripted;
    ASSERT_TRUE(scripted.connect());
    // From here on the client answers from a store that must outlive the backend object. A client
    // created later binds to the directory store, since the backend is no longer installed.
    backend.reset();

    Recorder recorder;
    Driver driver(*scripted, recorder);
    EXPECT_EQ(driver.list(kArea), (std::vector<ListedItem>{{4, L"in memory", 6}}));

    ClientBox onDisk;
    ASSERT_TRUE(onDisk.connect());
    Recorder diskRecorder;
    Driver diskDriver(*onDisk, diskRecorder);
    EXPECT_TRUE(diskDriver.list(kArea).empty());
    ASSERT_EQ(diskDriver.write(kArea, 4, L"on disk", patternBytes(2, 4), 64), host::kStatusOk);
    EXPECT_TRUE(hctest::fileExists(root / L"9\\4.item"));
    // Both stores now hold item 4 of the same area. The unchanged name and size show that the
    // write to disk did not reach the one in memory.
    EXPECT_EQ(driver.list(kArea), (std::vector<ListedItem>{{4, L"in memory", 6}}));
    // Cleared before root goes out of scope, so the setting doesn't keep naming this test's
    // temporary folder.
    host::setStoreRoot(nullptr);
}

}  // namespace
