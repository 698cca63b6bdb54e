// The client object's contract: connecting, request ids, plug-in
// registration, and callback delivery in both orders (queued for dispatch,
// and at once inside the request call), against the directory store.
#include "client_harness.h"

#include <stdexcept>

namespace {

using hctest::ClientBox;
using hctest::Driver;
using hctest::Event;
using hctest::EventKind;
using hctest::ListedItem;
using hctest::patternBytes;
using hctest::Recorder;

// The directory store keeps an area in a folder named after its number, so areaFolder() ends in
// "3".
constexpr int32_t kArea = 3;

// Delivery mode and store root are set through free functions, not per client, so the fixture sets
// both before a test creates its client and puts them back afterwards.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::setDeliveryMode(host::DeliveryMode::kQueued);
        host::setStoreRoot(root_.path().c_str());
    }
    void TearDown() override {
        // Without this reset a test that chose immediate delivery would pass that mode on to
        // whatever runs next. The root is cleared here while root_ still exists, because members
        // are destroyed after TearDown.
        host::setDeliveryMode(host::DeliveryMode::kQueued);
        host::setStoreRoot(nullptr);
    }
    std::wstring areaFolder() const { return root_ / std::to_wstring(kArea); }

    hctest::TempFolder root_;
};

// One row holds the four arguments of connect and the status byte it must answer.
struct ConnectCase {
    int32_t protocol;
    int32_t session;
    const char* key;
    const char* text;
    uint8_t expected;
};

// The first two rows are accepted and show that a one-character key is enough and that the text
// may be null. The other six each spoil one argument: the protocol, the session or the key.
TEST_F(ClientTest, ConnectAcceptsOnlyItsOwnConstantsAndAKey) {
    const ConnectCase cases[] = {
        {host::kProtocolVersion, host::kPluginSession, "key", "", host::kStatusOk},
        {host::kProtocolVersion, host::kPluginSession, "k", nullptr, host::kStatusOk},
        {24, host::kPluginSession, "key", "", host::kStatusRefused},
        {26, host::kPluginSession, "key", "", host::kStatusRefused},
        {host::kProtocolVersion, 0, "key", "", host::kStatusRefused},
        {host::kProtocolVersion, 2, "key", "", host::kStatusRefused},
        {host::kProtocolVersion, host::kPluginSession, "", "", host::kStatusRefused},
        {host::kProtocolVersion, host::kPluginSession, nullptr, "", host::kStatusRefused},
    };
    for (const ConnectCase& c : cases) {
        // A new client per row keeps a successful connect in one row from affecting the refusal
        // expected in a later one.
        ClientBox client;
        EXPECT_EQ(client->connect(c.protocol, c.session, c.key, c.text), c.expected)
            << c.protocol << " " << c.session << " " << (c.key ? c.key : "(null)");
    }
}

TEST_F(ClientTest, EveryRequestBeforeASuccessfulConnectIsRefused) {
    ClientBox client;
    Recorder recorder;
    Driver driver(*client, recorder);
    // Starts at a value that differs from kStatusRefused, so the first check fails if the driver
    // never writes a status.
    int32_t status = -1;
    EXPECT_TRUE(driver.list(kArea, &status).empty());
    EXPECT_EQ(status, host::kStatusRefused);
    EXPECT_EQ(driver.openWrite(kArea, 1, &status), nullptr);
    EXPECT_EQ(status, host::kStatusRefused);
    EXPECT_EQ(driver.openRead(kArea, 1, &status), nullptr);
    EXPECT_EQ(status, host::kStatusRefused);
    EXPECT_EQ(driver.remove(kArea, 1), host::kStatusRefused);

    // A refused connect must leave the client as unconnected as before, so the same open is tried
    // again after it.
    EXPECT_EQ(client->connect(24, host::kPluginSession, "key", ""), host::kStatusRefused);
    EXPECT_EQ(driver.openWrite(kArea, 1, &status), nullptr);
    EXPECT_EQ(status, host::kStatusRefused);
    // An accepted open creates a partial file in the area folder at once, so a missing folder
    // shows that the refusals came before the disk was touched.
    EXPECT_FALSE(hctest::fileExists(areaFolder()));
}

TEST_F(ClientTest, TheDirectoryStoreNeverBlocksAndNamesTheKeyInItsMessage) {
    ClientBox client;
    EXPECT_EQ(client->isBlocked(), 0);
    const std::wstring message = client->blockedMessage("appkey");
    EXPECT_NE(message.find(L"appkey"), std::wstring::npos);
    // The raw pointer is compared here because building a std::wstring from a null pointer is
    // undefined.
    EXPECT_NE(client->blockedMessage(nullptr), nullptr);
}

// The two clients take turns, and an id must exceed the previous one whichever client gave it. If
// a and b each counted from 1, the check would fail at i = 1, where b would repeat a's first id.
TEST_F(ClientTest, RequestIdsArePositiveAndFreshAcrossClients) {
    ClientBox a, b;
    int32_t last = 0;
    for (int i = 0; i < 100; ++i) {
        const int32_t id = (i % 2 == 0 ? *a : *b).newRequestId();
        EXPECT_GT(id, last);
        last = id;
    }
}

// Keeps copies of the strings, so the checks don't depend on how long the host's pointers stay
// valid. A null becomes "(null)", which avoids assigning null to a string and keeps null distinct
// from empty.
class HostInfoRecorder : public sk::PluginInterface {
public:
    uint8_t initialise(int32_t) override { return 1; }
    void setHostInfo(int32_t ignored, const char* text1, const wchar_t* wideText,
                     const char* text2) override {
        ++calls;
        first = ignored;
        // The parameters text1 and text2 hide the members of the same name, hence this->.
        this->text1 = text1 != nullptr ? text1 : "(null)";
        wide = wideText != nullptr ? wideText : L"(null)";
        this->text2 = text2 != nullptr ? text2 : "(null)";
    }
    int calls = 0;
    // The test expects 0, so a start of -1 shows that the value really came from the call.
    int32_t first = -1;
    std::string text1, text2;
    std::wstring wide;
};

TEST_F(ClientTest, RegisteringAPluginHandsItTheHostInfoOnce) {
    ClientBox client;
    ASSERT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "mykey", ""), 0);
    HostInfoRecorder plugin;
    // The host info arrives inside registerPlugin itself, with no dispatch in between. The key
    // given to connect comes back as text1 and the store root as the wide text.
    client->registerPlugin(client->newRequestId(), &plugin);
    EXPECT_EQ(plugin.calls, 1);
    EXPECT_EQ(plugin.first, 0);
    EXPECT_EQ(plugin.text1, "mykey");
    EXPECT_EQ(plugin.wide, root_.path());
    EXPECT_FALSE(plugin.text2.empty());
    client->registerPlugin(client->newRequestId(), nullptr);
    // The 0 covers both registrations, the real one and the null one.
    EXPECT_EQ(client->dispatch(), 0) << "nothing was queued for the plug-in";
}

TEST_F(ClientTest, QueuedCallbacksWaitForDispatchAndArriveInOrder) {
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Recorder recorder;
    // These two ids are taken before the listing's id, so the listing has the highest id but is
    // requested first. Delivery must follow the order of the requests, not of the ids.
    const int32_t write = client->newRequestId();
    const int32_t remove = client->newRequestId();
    client->listItems(client->newRequestId(), recorder.list(), kArea);
    client->openWrite(write, recorder.writeOpen(), kArea, 1, 1);
    client->removeItem(remove, recorder.remove(), kArea, 1);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(client->pendingCallbacks(), 3);

    EXPECT_EQ(client->dispatch(), 3);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[0].kind, EventKind::kList);
    EXPECT_EQ(recorder.events[1].kind, EventKind::kWriteOpened);
    EXPECT_EQ(recorder.events[1].requestId, write);
    EXPECT_EQ(recorder.events[2].kind, EventKind::kRemoved);
    EXPECT_EQ(recorder.events[2].requestId, remove);
    // The removal comes after the open of the same item, but an open write isn't a stored item
    // until closeWrite commits it.
    EXPECT_EQ(recorder.events[2].status, host::kStatusNotFound) << "nothing committed yet";
    EXPECT_EQ(client->pendingCallbacks(), 0);
    EXPECT_EQ(client->dispatch(), 0);
    ASSERT_NE(recorder.events[1].writeHandle, nullptr);
    // Once delivered, the handle belongs to the receiver, which has to close it. Passing 0
    // abandons the write.
    EXPECT_EQ(recorder.events[1].writeHandle->closeWrite(0), host::kStatusOk);
}

TEST_F(ClientTest, ImmediateCallbacksArriveInsideTheRequestCall) {
    // With this mode set, recorder.events grows during each request, so the test can use the
    // handle on the line after openWrite without a dispatch.
    host::setDeliveryMode(host::DeliveryMode::kImmediate);
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Recorder recorder;
    const int32_t request = client->newRequestId();
    client->openWrite(request, recorder.writeOpen(), kArea, 1, 1);
    ASSERT_EQ(recorder.events.size(), 1u);
    host::WriteHandle* handle = recorder.events[0].writeHandle;
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> bytes = patternBytes(10, 1);
    handle->writeChunk(client->newRequestId(), recorder.writeChunk(), bytes.data(), 10);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[1].bytes, 10u);
    EXPECT_EQ(handle->closeWrite(1), host::kStatusOk);
    client->listItems(client->newRequestId(), recorder.list(), kArea);
    ASSERT_EQ(recorder.events.size(), 3u);
    // The name is empty because setItemName was never called; the size is the 10 bytes of the one
    // chunk.
    EXPECT_EQ(recorder.events[2].items, (std::vector<ListedItem>{{1, L"", 10}}));
    EXPECT_EQ(client->pendingCallbacks(), 0);
    EXPECT_EQ(client->dispatch(), 0);
}

// The mode counts at the moment a callback is sent. The listing was queued under the old mode and
// stays there, so the later removal overtakes it and becomes events[0].
TEST_F(ClientTest, ChangingTheModeLeavesQueuedCallbacksQueued) {
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Recorder recorder;
    client->listItems(client->newRequestId(), recorder.list(), kArea);
    host::setDeliveryMode(host::DeliveryMode::kImmediate);
    client->removeItem(client->newRequestId(), recorder.remove(), kArea, 1);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].kind, EventKind::kRemoved);
    // Dispatch still empties the queue after the mode has changed to immediate.
    EXPECT_EQ(client->dispatch(), 1);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[1].kind, EventKind::kList);
}

// Sends one more listing from inside each listing callback, a fixed number
// of times, and can call dispatch from inside.
class Chain : public host::ListCallback {
public:
    // links is the total number of listings the chain answers, counting the one the test sends.
    // With 3, the count goes 3 to 2 and sends, 2 to 1 and sends, 1 to 0 and stops. The client is
    // held by reference and must outlive the chain's use.
    Chain(host::HostClient& client, int links) : client_(client), links_(links) {}
    void onList(int32_t, const host::HostItem*, int32_t) override {
        ++calls;
        if (dispatchInside)
            nested = client_.dispatch();
        if (--links_ > 0)
            client_.listItems(client_.newRequestId(), this, kArea);
    }
    int calls = 0;
    bool dispatchInside = false;
    int32_t nested = -1;

private:
    host::HostClient& client_;
    int links_;
};

// One dispatch delivers what was queued when it began. The first call returns 1 although the
// callback queues another listing while it runs, and that one is left pending for the next call.
// Three links therefore take three dispatches.
TEST_F(ClientTest, CallbacksSentFromACallbackWaitForTheNextDispatch) {
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Chain chain(*client, 3);
    client->listItems(client->newRequestId(), &chain, kArea);
    EXPECT_EQ(client->dispatch(), 1);
    EXPECT_EQ(chain.calls, 1);
    EXPECT_EQ(client->pendingCallbacks(), 1);
    EXPECT_EQ(client->dispatch(), 1);
    EXPECT_EQ(client->dispatch(), 1);
    EXPECT_EQ(chain.calls, 3);
    EXPECT_EQ(client->dispatch(), 0);
}

TEST_F(ClientTest, DispatchFromInsideACallbackDeliversNothing) {
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Chain chain(*client, 1);
    chain.dispatchInside = true;
    Recorder recorder;
    // The chain's listing must be queued first. The recorder's listing is then still waiting when
    // the chain calls dispatch, so a nested result of 0 means the inner call declined to deliver,
    // not that the queue was empty.
    client->listItems(client->newRequestId(), &chain, kArea);
    client->listItems(client->newRequestId(), recorder.list(), kArea);
    EXPECT_EQ(client->dispatch(), 2);
    EXPECT_EQ(chain.nested, 0);
    EXPECT_EQ(recorder.events.size(), 1u);
}

// Throws whatever the status, so removing an item that doesn't exist is enough to trigger it.
class Thrower : public host::RemoveCallback {
public:
    void onRemoved(int32_t, int32_t) override { throw std::runtime_error("listener failed"); }
};

TEST_F(ClientTest, AnExceptionFromACallbackLeavesDispatchAndKeepsTheRestQueued) {
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Thrower thrower;
    Recorder recorder;
    client->removeItem(client->newRequestId(), &thrower, kArea, 1);
    client->removeItem(client->newRequestId(), recorder.remove(), kArea, 2);
    // The callback that threw counts as used up: of two queued, one remains. The next dispatch
    // returns 1, which also shows that the exception did not leave the client believing it is
    // still inside a dispatch.
    EXPECT_THROW(client->dispatch(), std::runtime_error);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(client->pendingCallbacks(), 1);
    EXPECT_EQ(client->dispatch(), 1);
    EXPECT_EQ(recorder.events.size(), 1u);
}

// There is no queue to hold the exception back in this mode, so it passes through removeItem to
// the caller.
TEST_F(ClientTest, AnExceptionFromAnImmediateCallbackLeavesTheRequestCall) {
    host::setDeliveryMode(host::DeliveryMode::kImmediate);
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Thrower thrower;
    EXPECT_THROW(client->removeItem(client->newRequestId(), &thrower, kArea, 1),
                 std::runtime_error);
}

TEST_F(ClientTest, DiscardDropsOnlyThatObjectsCallbacksAndClosesTheHandlesTheyCarried) {
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Recorder a, b;
    client->openWrite(client->newRequestId(), a.writeOpen(), kArea, 1, 1);
    client->openWrite(client->newRequestId(), b.writeOpen(), kArea, 2, 1);
    client->listItems(client->newRequestId(), a.list(), kArea);
    // The partial files appear when the open is requested, before its callback is delivered.
    EXPECT_EQ(hctest::filesIn(areaFolder()).size(), 2u) << "two partial files";

    // Callbacks are matched by the address of the callback object. a.list() is a different object
    // from a.writeOpen(), so a's listing survives the discard.
    EXPECT_EQ(client->discardCallbacks(a.writeOpen()), 1);
    EXPECT_EQ(client->discardCallbacks(a.writeOpen()), 0);
    EXPECT_EQ(client->discardCallbacks(nullptr), 0);
    const std::vector<std::wstring> left = hctest::filesIn(areaFolder());
    ASSERT_EQ(left.size(), 1u) << "the dropped open's partial file is gone";
    // The check covers the id and the dot alone, leaving the rest of a partial file's name open.
    EXPECT_EQ(left[0].substr(0, 2), L"2.");

    EXPECT_EQ(client->dispatch(), 2);
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0].kind, EventKind::kList);
    ASSERT_EQ(b.events.size(), 1u);
    ASSERT_NE(b.events[0].writeHandle, nullptr);
    EXPECT_EQ(b.events[0].writeHandle->closeWrite(1), host::kStatusOk);
    EXPECT_EQ(hctest::filesIn(areaFolder()), std::vector<std::wstring>{L"2.item"});
}

TEST_F(ClientTest, DestroyingTheClientDropsQueuedCallbacksAndClosesTheirHandles) {
    {
        ClientBox setup;
        ASSERT_TRUE(setup.connect());
        Recorder recorder;
        Driver driver(*setup, recorder);
        // Commits item 5 through a separate client, so the read open below finds a real file.
        ASSERT_EQ(driver.write(kArea, 5, L"five", patternBytes(9, 5), 64), host::kStatusOk);
    }
    // Declared outside the inner scope because it must outlive the client whose queue points to
    // its callbacks.
    Recorder recorder;
    {
        ClientBox client;
        ASSERT_TRUE(client.connect());
        client->openWrite(client->newRequestId(), recorder.writeOpen(), kArea, 6, 1);
        client->openRead(client->newRequestId(), recorder.readOpen(), kArea, 5);
        client->listItems(client->newRequestId(), recorder.list(), kArea);
        // One file is the stored item 5, the other the partial file of item 6.
        EXPECT_EQ(hctest::filesIn(areaFolder()).size(), 2u);
    }
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(hctest::filesIn(areaFolder()), std::vector<std::wstring>{L"5.item"});
    // The dropped reader let go of its file.
    HANDLE exclusive = ::CreateFileW((areaFolder() + L"\\5.item").c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Share mode 0 asks for sole access, and Windows refuses it while another handle is open with
    // access to the file's data.
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    if (exclusive != INVALID_HANDLE_VALUE)
        ::CloseHandle(exclusive);
}

TEST_F(ClientTest, AHandleOutlivesItsClientButItsCallbacksAreDropped) {
    Recorder recorder;
    host::ReadHandle* reader = nullptr;
    host::WriteHandle* writer = nullptr;
    {
        ClientBox client;
        ASSERT_TRUE(client.connect());
        Driver driver(*client, recorder);
        ASSERT_EQ(driver.write(kArea, 5, L"five", patternBytes(9, 5), 64), host::kStatusOk);
        // The driver has already delivered these opens, so the handles are in the test's hands.
        // Destroying the client therefore doesn't close them, unlike handles still waiting in its
        // queue.
        reader = driver.openRead(kArea, 5);
        writer = driver.openWrite(kArea, 7);
    }
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    const size_t before = recorder.events.size();
    std::vector<uint8_t> out(9);
    // The ids 1 and 2 are plain literals, since the client that would issue them is gone.
    reader->readChunk(1, recorder.readChunk(), 0, out.data(), 9);
    EXPECT_EQ(out, patternBytes(9, 5)) << "the read itself still happens";
    const std::vector<uint8_t> bytes = patternBytes(4, 7);
    writer->writeChunk(2, recorder.writeChunk(), bytes.data(), 4);
    EXPECT_EQ(recorder.events.size(), before);
    reader->closeRead();
    EXPECT_EQ(writer->closeWrite(1), host::kStatusOk);
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Driver driver(*client, recorder);
    EXPECT_EQ(driver.list(kArea), (std::vector<ListedItem>{{5, L"five", 9}, {7, L"", 4}}));
}

// With a null callback the request is skipped whole, not carried out silently: item 1 survives its
// removal and the open of item 2 leaves no partial file.
TEST_F(ClientTest, ANullCallbackMakesARequestDoNothing) {
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Recorder recorder;
    Driver driver(*client, recorder);
    ASSERT_EQ(driver.write(kArea, 1, L"one", patternBytes(8, 1), 64), host::kStatusOk);

    client->removeItem(client->newRequestId(), nullptr, kArea, 1);
    client->openWrite(client->newRequestId(), nullptr, kArea, 2, 1);
    client->openRead(client->newRequestId(), nullptr, kArea, 1);
    client->listItems(client->newRequestId(), nullptr, kArea);
    EXPECT_EQ(client->pendingCallbacks(), 0);
    EXPECT_EQ(hctest::filesIn(areaFolder()), std::vector<std::wstring>{L"1.item"});

    host::WriteHandle* handle = driver.openWrite(kArea, 1);
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> bytes = patternBytes(8, 2);
    // These 8 bytes must not be written. The next chunk has a callback and adds 3, so the
    // committed size is 3; it would be 11 if both had counted.
    handle->writeChunk(client->newRequestId(), nullptr, bytes.data(), 8);
    EXPECT_EQ(driver.writeChunk(handle, bytes.data(), 3), 3u);
    EXPECT_EQ(handle->closeWrite(1), host::kStatusOk);
    // Replacing an item doesn't carry its old name over, so "one" becomes empty.
    EXPECT_EQ(driver.list(kArea), (std::vector<ListedItem>{{1, L"", 3}}));
}

// The same session gives the same outcomes whichever way callbacks travel.
class BothDeliveryOrders : public ClientTest,
                           public ::testing::WithParamInterface<host::DeliveryMode> {};

TEST_P(BothDeliveryOrders, AFullSessionGivesTheSameOutcomes) {
    // SetUp has already chosen queued delivery, so the parameter has to be applied here, before
    // the client is used.
    host::setDeliveryMode(GetParam());
    ClientBox client;
    ASSERT_TRUE(client.connect());
    Recorder recorder;
    Driver driver(*client, recorder);
    const std::vector<uint8_t> big = patternBytes(3 * 1024 * 1024 + 5, 1);
    ASSERT_EQ(driver.write(kArea, 64, L"big", big, 65536), host::kStatusOk);
    ASSERT_EQ(driver.write(kArea, 2, L"small", patternBytes(3, 2), 65536), host::kStatusOk);
    // Item 64 was written first but is listed second, because listings come in id order.
    EXPECT_EQ(driver.list(kArea),
              (std::vector<ListedItem>{{2, L"small", 3}, {64, L"big", 3 * 1024 * 1024 + 5}}));
    std::vector<uint8_t> out;
    ASSERT_EQ(driver.read(kArea, 64, out, 65536), host::kStatusOk);
    EXPECT_EQ(out, big);
    EXPECT_EQ(driver.remove(kArea, 64), host::kStatusOk);
    EXPECT_EQ(driver.list(kArea), (std::vector<ListedItem>{{2, L"small", 3}}));
    EXPECT_TRUE(driver.idle());
    // Rounds up: 3145733 bytes are 48 full chunks of 65536 and one of 5, so 49. The sum below is
    // then 106 events. Closing a handle and naming an item add none.
    const size_t chunks = (big.size() + 65535) / 65536;
    // open, chunks, open, chunk, list, open, chunks + the empty one, remove, list
    EXPECT_EQ(recorder.events.size(), 1 + chunks + 2 + 1 + 1 + chunks + 1 + 1 + 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, BothDeliveryOrders,
                         ::testing::Values(host::DeliveryMode::kQueued,
                                           host::DeliveryMode::kImmediate),
                         [](const auto& info) {
                             // The returned text becomes part of the test's name, where GoogleTest
                             // accepts only letters, digits and underscores.
                             return info.param == host::DeliveryMode::kQueued ? "queued"
                                                                             : "immediate";
                         });

}  // namespace
