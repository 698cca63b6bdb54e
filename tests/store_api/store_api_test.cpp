// The C interface against the scripted host backend: what the directory
// store cannot show a C host (refusals, late and lost answers), and that
// closing with operations running leaves nothing allocated and no answer
// reaching a listener that is gone. The interface's code is compiled into
// this executable with the framework, so the test can see the framework's
// own state.
#define SLOTKEEP_API
#include "slotkeep.h"

#include "core/entry_store.h"
#include "core/plugin.h"
#include "diagnostics/logger.h"
#include "memory/allocator.h"
#include "tools/host_client/host_client_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
