// The C interface against the scripted host backend: what the directory
// store cannot show a C host (refusals, late and lost answers), and that
// closing with operations running leaves nothing allocated and no answer
// reaching a listener that is gone. The interface's code is compiled into
// this executable with the framework, so the test can see the framework's
// own state.
#define SLOTKEEP_API
#include "slotkeep.h"

#include "core/entry_name.h"
#include "core/entry_store.h"
#include "core/entry_table.h"
#include "core/plugin.h"
#include "diagnostics/logger.h"
#include "host_client/host_client_testing.h"
#include "memory/allocator.h"
#include "support/fake_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t g_ticks = 0;
uint32_t fakeTicks() { return g_ticks; }

struct Outcomes {
    std::vector<int32_t> writes;    // states
    std::vector<int32_t> reads;     // states
    std::vector<int> removals;      // removed flags
};

void SK_CALL onWritten(void* user, int32_t, int32_t, int32_t state) {
    static_cast<Outcomes*>(user)->writes.push_back(state);
}
void SK_CALL onRead(void* user, int32_t, int32_t, int32_t state, const void*, uint32_t) {
    static_cast<Outcomes*>(user)->reads.push_back(state);
}
void SK_CALL onRemoved(void* user, int32_t, int32_t, int removed) {
    static_cast<Outcomes*>(user)->removals.push_back(removed);
}

class StoreApi : public ::testing::Test {
protected:
    void SetUp() override { host::ScriptedBackend::installForTesting(&backend); }
    void TearDown() override {
        if (store != nullptr) {
            EXPECT_EQ(sk_close(store), SK_OK);
        }
        // Each plug-in's start adds its log sinks; they would pile up.
        sk::deleteSinks(*sk::loggerAt(0));
        host::ScriptedBackend::installForTesting(nullptr);
    }

    void open() {
        ASSERT_EQ(sk_open(nullptr, &store), SK_OK);
        ASSERT_NE(store, nullptr);
    }
    // Steps until nothing is pending; false when that takes absurdly long.
    bool runUntilIdle() {
        int32_t pending = 0;
        for (int step = 0; step < 1000; ++step) {
            if (sk_pending(store, &pending) != SK_OK)
                return false;
            if (pending == 0)
                return true;
            if (sk_update(store) != SK_OK)
                return false;
        }
        return false;
    }
    // A completed write of `size` bytes to (group, slot).
    void put(int32_t group, int32_t slot, uint32_t size) {
        const std::vector<uint8_t> bytes(size, 0x42);
        const sk_entry_info info{"text", "", "", 1, 2, 3, 4};
        Outcomes done;
        ASSERT_EQ(sk_write(store, group, slot, &info, bytes.data(), size, onWritten, &done), SK_OK);
        ASSERT_TRUE(runUntilIdle());
        ASSERT_EQ(done.writes, std::vector<int32_t>{SK_WRITE_COMPLETED});
    }
    int occupied(int32_t group, int32_t slot) {
        sk_entry entry{};
        EXPECT_EQ(sk_entry_get(store, group, slot, &entry), SK_OK);
        return entry.occupied;
    }

    host::ScriptedBackend backend;
    sk_store* store = nullptr;
};

TEST_F(StoreApi, ClosingWithOperationsRunningLeavesNothingAllocated) {
    // A first session settles what the process keeps for good.
    open();
    put(0, 0, 70000);
    ASSERT_EQ(sk_close(store), SK_OK);
    store = nullptr;
    sk::deleteSinks(*sk::loggerAt(0));
    const int32_t before = sk::currentBytes();

    open();
    // Both transfers take more chunks than the two updates below move.
    constexpr uint32_t kReadSize = sk::kMaxChunk + 4464;
    constexpr uint32_t kWriteSize = 3 * sk::kMaxChunk + 3392;
    put(0, 0, kReadSize);
    put(0, 2, 10);
    Outcomes outcomes;
    const std::vector<uint8_t> bytes(kWriteSize, 0x17);
    const sk_entry_info info{"again", "", "", 0, 0, 0, 0};
    ASSERT_EQ(sk_write(store, 0, 1, &info, bytes.data(), kWriteSize, onWritten, &outcomes), SK_OK);
    ASSERT_EQ(sk_read(store, 0, 0, onRead, nullptr, &outcomes), SK_OK);
    host::Fault hold;
    hold.delivery = host::FaultDelivery::kHold;
    backend.scriptFault(host::RequestKind::kRemove, hold);
    ASSERT_EQ(sk_remove(store, 0, 2, onRemoved, &outcomes), SK_OK);
    ASSERT_EQ(sk_list(store, nullptr, nullptr), SK_OK);
    // Opened, the first chunks on their way, the other answers queued.
    ASSERT_EQ(sk_update(store), SK_OK);
    ASSERT_EQ(sk_update(store), SK_OK);
    ASSERT_TRUE(outcomes.writes.empty() && outcomes.reads.empty());
    ASSERT_EQ(sk_close(store), SK_OK);
    store = nullptr;

    EXPECT_EQ(outcomes.writes, std::vector<int32_t>{SK_TRANSFER_FAILED});
    EXPECT_EQ(outcomes.reads, std::vector<int32_t>{SK_TRANSFER_FAILED});
    EXPECT_EQ(outcomes.removals, std::vector<int>{0});
    EXPECT_EQ(backend.openHandleCount(), 0) << "a handle outlived the store";
    EXPECT_EQ(sk::getPlugin(), nullptr);
    backend.releaseHeld();
    EXPECT_EQ(outcomes.removals.size(), 1u);
    sk::deleteSinks(*sk::loggerAt(0));
    EXPECT_EQ(sk::currentBytes(), before) << "bytes left behind by the closed store";
}

TEST_F(StoreApi, AnswersHeldBackUntilAfterCloseReachNobody) {
    open();
    host::Fault hold;
    hold.delivery = host::FaultDelivery::kHold;
    backend.scriptFault(host::RequestKind::kOpenWrite, hold);
    backend.scriptFault(host::RequestKind::kList, hold);
    Outcomes outcomes;
    const uint8_t byte = 1;
    const sk_entry_info info{};
    ASSERT_EQ(sk_write(store, 1, 1, &info, &byte, 1, onWritten, &outcomes), SK_OK);
    ASSERT_EQ(sk_list(store, nullptr, nullptr), SK_OK);
    ASSERT_EQ(sk_update(store), SK_OK);
    ASSERT_EQ(backend.heldCount(), 2);
    ASSERT_EQ(sk_close(store), SK_OK);
    store = nullptr;
    EXPECT_EQ(outcomes.writes, std::vector<int32_t>{SK_TRANSFER_FAILED});

    // The held answers find their client gone; the handle one carries is
    // closed.
    backend.releaseHeld();
    EXPECT_EQ(outcomes.writes.size(), 1u);
    EXPECT_EQ(backend.openHandleCount(), 0);
    EXPECT_FALSE(backend.hasItem(sk::kStorageArea, sk::entryId(1, 1))) << "the abandoned write stored something";
}

TEST_F(StoreApi, ARemovalTheServiceRefusesIsReportedKept) {
    open();
    put(2, 3, 5);
    host::Fault refuse;
    refuse.status = host::kStatusRefused;
    backend.scriptFault(host::RequestKind::kRemove, refuse);
    Outcomes outcomes;
    ASSERT_EQ(sk_remove(store, 2, 3, onRemoved, &outcomes), SK_OK);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(outcomes.removals, std::vector<int>{0});
    EXPECT_EQ(occupied(2, 3), 1);
    int busy = 1;
    ASSERT_EQ(sk_busy(store, 2, 3, &busy), SK_OK);
    EXPECT_EQ(busy, 0);
}

TEST_F(StoreApi, ARemovalNeverAnsweredIsReportedKeptOnceTheStoreGivesUp) {
    open();
    put(4, 0, 5);
    g_ticks = 1000;
    sk::getEntryStore()->setTickSourceForTesting(&fakeTicks);
    host::Fault lose;
    lose.delivery = host::FaultDelivery::kDrop;
    backend.scriptFault(host::RequestKind::kRemove, lose);
    Outcomes outcomes;
    ASSERT_EQ(sk_remove(store, 4, 0, onRemoved, &outcomes), SK_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sk_update(store), SK_OK);
    int32_t pending = 0;
    ASSERT_EQ(sk_pending(store, &pending), SK_OK);
    EXPECT_EQ(pending, 1);
    EXPECT_TRUE(outcomes.removals.empty());

    g_ticks += sk::kDefaultAnswerTimeoutMs + 1;
    ASSERT_EQ(sk_update(store), SK_OK);
    EXPECT_EQ(outcomes.removals, std::vector<int>{0});
    EXPECT_EQ(occupied(4, 0), 1);
    ASSERT_EQ(sk_pending(store, &pending), SK_OK);
    EXPECT_EQ(pending, 0);
}

TEST_F(StoreApi, AWipeIsPendingUntilItsRemovalsAreAnswered) {
    open();
    put(0, 0, 5);
    put(1, 0, 5);
    ASSERT_EQ(sk_wipe(store), SK_OK);
    int32_t pending = 0;
    // The listing arrives and the removals go out; their answers are queued.
    ASSERT_EQ(sk_update(store), SK_OK);
    ASSERT_EQ(sk_pending(store, &pending), SK_OK);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(backend.countRequests(host::RequestKind::kRemove), 2);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(backend.itemCount(sk::kStorageArea), 0);
}

TEST_F(StoreApi, ARefusedConnectionAnswersNotStartedAndLeavesNoPlugin) {
    backend.setConnectAnswer(host::kStatusRefused);
    EXPECT_EQ(sk_open(nullptr, &store), SK_NOT_STARTED);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(sk::getPlugin(), nullptr);

    backend.setConnectAnswer(0);
    open();
}

TEST_F(StoreApi, AStoreIsRefusedBesideAPluginMadeThroughTheLowerExports) {
    sk::createPlugin();
    EXPECT_EQ(sk_open(nullptr, &store), SK_MISUSE);
    EXPECT_EQ(store, nullptr);
    sk::destroyPlugin();
    open();
}

// What sk_last_failure answers now.
struct Detail {
    int answer = -1;
    int32_t code = 0;
    std::string text;
};
Detail lastFailure(sk_store* store) {
    Detail d;
    const char* text = nullptr;
    d.answer = sk_last_failure(store, &d.code, &text);
    d.text = text != nullptr ? text : "";
    return d;
}

// The detail seen from inside a callback, with the state it came with.
struct Seen {
    explicit Seen(sk_store* owner) : store(owner) {}
    sk_store* store;
    int32_t state = -1;
    Detail detail;
};
void SK_CALL seeWritten(void* user, int32_t, int32_t, int32_t state) {
    auto* seen = static_cast<Seen*>(user);
    seen->state = state;
    seen->detail = lastFailure(seen->store);
}
void SK_CALL seeRead(void* user, int32_t, int32_t, int32_t state, const void*, uint32_t) {
    auto* seen = static_cast<Seen*>(user);
    seen->state = state;
    seen->detail = lastFailure(seen->store);
}
void SK_CALL seeRemoved(void* user, int32_t, int32_t, int removed) {
    auto* seen = static_cast<Seen*>(user);
    seen->state = removed;
    seen->detail = lastFailure(seen->store);
}

constexpr int32_t kCodeNotAvailable = static_cast<int32_t>(0x80048003u);
constexpr int32_t kCodeTimeout = static_cast<int32_t>(0x800705B4u);  // ERROR_TIMEOUT
constexpr int32_t kCodeGeneral = static_cast<int32_t>(0x80048001u);

// A framework code's own text comes from the catalogue installed; a host
// that installed none (it never started the framework) gets the sentence
// alone, not one that ends in the code's number again.
TEST_F(StoreApi, AFrameworkCodesTextInTheDetailIsTheCataloguesOrLeftOut) {
    open();
    int32_t capacity = 0;
    const std::string sentence = "there is no group 8 (groups are 0-7)";
    struct Case {
        const char* name;
        const char* key;  // the one key the catalogue holds
        std::string text;
    };
    const Case cases[] = {
        {"no text for the code", "Error.General.3.Text", sentence},
        {"the catalogue's text", "Error.General.2.Text", sentence + ": Ein Argument fehlt."},
    };
    for (const Case& c : cases) {
        const sk::testing::WithCatalogue catalogue({{c.key, "Ein Argument fehlt."}});
        ASSERT_EQ(sk_group_capacity(store, 8, &capacity), SK_REFUSED) << c.name;
        const Detail detail = lastFailure(store);
        EXPECT_EQ(detail.code, static_cast<int32_t>(0x80048002u)) << c.name;
        EXPECT_EQ(detail.text, c.text) << c.name;
    }
}

// The service's refusals reach the host as their own states, each with its
// detail; what the service leaves unanswered fails with the time-out's.
TEST_F(StoreApi, RefusalsAndLostAnswersReachTheHostWithTheirOwnDetail) {
    open();
    put(1, 0, 5);
    put(2, 0, 5);
    host::Fault refuse;
    refuse.status = host::kStatusRefused;
    backend.scriptFault(host::RequestKind::kOpenRead, refuse);
    backend.scriptFault(host::RequestKind::kOpenWrite, refuse);
    Seen read{store}, written{store};
    const sk_entry_info info{"refused", "", "", 0, 0, 0, 0};
    const uint8_t byte = 7;
    ASSERT_EQ(sk_read(store, 1, 0, seeRead, nullptr, &read), SK_OK);
    ASSERT_EQ(sk_write(store, 1, 1, &info, &byte, 1, seeWritten, &written), SK_OK);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(read.state, SK_READ_REFUSED);
    EXPECT_EQ(read.detail.code, kCodeNotAvailable);
    EXPECT_NE(read.detail.text.find("reading entry 1:0: the service refused it"), std::string::npos)
        << read.detail.text;
    EXPECT_EQ(written.state, SK_WRITE_REFUSED);
    EXPECT_NE(written.detail.text.find("writing entry 1:1: the service refused it"), std::string::npos)
        << written.detail.text;

    g_ticks = 5000;
    sk::getEntryStore()->setTickSourceForTesting(&fakeTicks);
    host::Fault lose;
    lose.delivery = host::FaultDelivery::kDrop;
    backend.scriptFault(host::RequestKind::kOpenRead, lose);
    backend.scriptFault(host::RequestKind::kRemove, lose);
    Seen lateRead{store}, lateRemoval{store};
    ASSERT_EQ(sk_read(store, 1, 0, seeRead, nullptr, &lateRead), SK_OK);
    ASSERT_EQ(sk_remove(store, 2, 0, seeRemoved, &lateRemoval), SK_OK);
    ASSERT_EQ(sk_update(store), SK_OK);
    g_ticks += sk::kDefaultAnswerTimeoutMs + 1;
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(lateRead.state, SK_TRANSFER_FAILED);
    EXPECT_EQ(lateRead.detail.code, kCodeTimeout);
    EXPECT_NE(lateRead.detail.text.find("did not answer in time"), std::string::npos) << lateRead.detail.text;
    EXPECT_EQ(lateRemoval.state, 0);
    EXPECT_EQ(lateRemoval.detail.code, kCodeTimeout);
    EXPECT_NE(lateRemoval.detail.text.find("removing entry 2:0"), std::string::npos) << lateRemoval.detail.text;
}

// A removal the service refuses is reported kept, with a detail of its own.
TEST_F(StoreApi, ARefusedRemovalLeavesItsDetailForTheCallback) {
    open();
    put(2, 3, 5);
    host::Fault refuse;
    refuse.status = host::kStatusRefused;
    backend.scriptFault(host::RequestKind::kRemove, refuse);
    Seen removal{store};
    ASSERT_EQ(sk_remove(store, 2, 3, seeRemoved, &removal), SK_OK);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(removal.state, 0);
    EXPECT_EQ(removal.detail.code, kCodeNotAvailable);
    EXPECT_NE(removal.detail.text.find("did not remove the item"), std::string::npos) << removal.detail.text;
}

// SK_INTERNAL: something unexpected thrown inside the library answers the
// status with its text instead of ending the host, and the store goes on.
// (Here a C++ callback breaks its rule and throws; a C host cannot.)
void SK_CALL throwingRead(void*, int32_t, int32_t, int32_t, const void*, uint32_t) {
    throw std::runtime_error("a callback that threw");
}

TEST_F(StoreApi, AnUnexpectedFailureInsideAnswersInternalWithItsText) {
    open();
    put(3, 0, 5);
    ASSERT_EQ(sk_read(store, 3, 0, throwingRead, nullptr, nullptr), SK_OK);
    int status = SK_OK;
    for (int step = 0; step < 100 && status == SK_OK; ++step)
        status = sk_update(store);
    EXPECT_EQ(status, SK_INTERNAL);
    const Detail detail = lastFailure(store);
    EXPECT_EQ(detail.code, kCodeGeneral);
    EXPECT_NE(detail.text.find("a callback that threw"), std::string::npos) << detail.text;
    ASSERT_TRUE(runUntilIdle());
    put(3, 1, 5);
    EXPECT_EQ(occupied(3, 1), 1);
}

// The thread rule from both sides, as the C++ side sees the state: a call
// from another thread changes nothing, not even the owner's detail.
TEST_F(StoreApi, CallsFromAnotherThreadAnswerMisuseAndTouchNothing) {
    open();
    put(4, 0, 5);
    ASSERT_EQ(sk_read(store, 4, 9, onRead, nullptr, nullptr), SK_REFUSED);
    const Detail before = lastFailure(store);
    std::vector<int> answers;
    std::thread other([&] {
        const sk_entry_info info{"elsewhere", "", "", 0, 0, 0, 0};
        const uint8_t byte = 1;
        answers.push_back(sk_update(store));
        answers.push_back(sk_write(store, 4, 1, &info, &byte, 1, nullptr, nullptr));
        answers.push_back(sk_remove(store, 4, 0, nullptr, nullptr));
        answers.push_back(sk_close(store));
    });
    other.join();
    EXPECT_EQ(answers, (std::vector<int>{SK_MISUSE, SK_MISUSE, SK_MISUSE, SK_MISUSE}));
    EXPECT_EQ(sk::getEntryStore()->runningWrites(), 0);
    EXPECT_EQ(sk::getEntryStore()->runningRemovals(), 0);
    EXPECT_EQ(lastFailure(store).text, before.text);
    EXPECT_EQ(occupied(4, 0), 1);
    EXPECT_EQ(occupied(4, 1), 0);
}

// An extended slot a listing filled refuses writes; an entry the service
// lists as larger than an entry may hold refuses reads. Each with its
// detail, and nothing sent.
TEST_F(StoreApi, ExtendedSlotsAndOversizedItemsAreRefusedWithTheirDetail) {
    open();
    sk::Entry described(6, 20);
    described.info.text1 = "other host";
    sk::writeName(described);
    const std::string name = std::string(sk::kListPrefix) + sk::kFieldSeparator + described.nameText.c_str();
    const std::wstring wide(name.begin(), name.end());
    const uint8_t bytes[3] = {1, 2, 3};
    backend.putItem(sk::kStorageArea, sk::entryId(6, 20), wide.c_str(), bytes, sizeof bytes);
    ASSERT_EQ(sk_list(store, nullptr, nullptr), SK_OK);
    ASSERT_TRUE(runUntilIdle());
    sk_entry entry{};
    ASSERT_EQ(sk_entry_get(store, 6, 20, &entry), SK_OK);
    EXPECT_EQ(entry.extended, 1);
    EXPECT_STREQ(entry.text1, "other host [ext]");

    const int32_t sent = backend.requestCount();
    const sk_entry_info info{"mine", "", "", 0, 0, 0, 0};
    EXPECT_EQ(sk_write(store, 6, 20, &info, bytes, sizeof bytes, nullptr, nullptr), SK_REFUSED);
    EXPECT_NE(lastFailure(store).text.find("extended slot"), std::string::npos) << lastFailure(store).text;

    sk::getEntryStore()->entryAt(6, 20)->size = SK_MAX_ENTRY_SIZE + 1;
    EXPECT_EQ(sk_read(store, 6, 20, onRead, nullptr, nullptr), SK_REFUSED);
    EXPECT_NE(lastFailure(store).text.find("more than an entry may hold"), std::string::npos)
        << lastFailure(store).text;
    EXPECT_EQ(backend.requestCount(), sent);
}

}  // namespace
