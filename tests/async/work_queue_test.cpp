/*
 * Checks the order in which posted work runs and is destroyed, on a queue thread and inline, and
 * who owns a completion's result. The work items write their ids to a shared log from whichever
 * thread runs or destroys them, and the tests compare the lists once the queue is gone. Events and
 * completions, not sleeps, bring the queue thread to known points. The completion tests drive one
 * object directly and count the calls of its result's destroy function.
 */
#include "archive/status_stream.h"
#include "async/work_queue.h"

#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <vector>

namespace sk {
namespace {

using sk::testing::kHangLimitMs;

// Records what ran and what was destroyed, in order.
struct Log {
    // Guards both lists while items write. The tests read them without it, so they do so only
    // before the queue starts, after it is destroyed, or when the items ran inline.
    CriticalSection lock;
    std::vector<int> ran;
    std::vector<int> destroyed;
    void add(std::vector<int>& list, int id) {
        ScopedLock hold(lock);
        list.push_back(id);
    }
};

class RecordingItem final : public WorkItem {
public:
    // With a gate the item signals `started`, then waits for the gate.
    RecordingItem(Log& log, int id, HANDLE gate = nullptr, HANDLE started = nullptr)
        : log_(log), id_(id), gate_(gate), started_(started) {}
    ~RecordingItem() override { log_.add(log_.destroyed, id_); }
    void execute() override {
        // Signalled before the wait: the other way round, the test would wait for `started` while
        // the item waited for a gate not yet opened.
        if (started_ != nullptr)
            ::SetEvent(started_);
        // The wait is bounded, so a test that fails before it opens the gate does not block the
        // queue thread for good.
        if (gate_ != nullptr)
            ::WaitForSingleObject(gate_, kHangLimitMs);
        log_.add(log_.ran, id_);
    }

private:
    Log& log_;
    int id_;
    HANDLE gate_;
    HANDLE started_;
};

class CompletingItem final : public WorkItem {
public:
    CompletingItem(Completion* completion, ErrorCode status) : completion_(completion), status_(status) {
        // The item's own reference, given back in the destructor, so the completion outlives the
        // item whether it runs or is dropped.
        completion_->retain();
    }
    ~CompletingItem() override { completion_->release(); }
    void execute() override { completion_->complete(nullptr, status_); }

private:
    Completion* completion_;
    ErrorCode status_;
};

TEST(WorkQueueThread, ItemsPostedBeforeTheStartRunInOrderOnceItStarts) {
    Log log;
    Completion* last = Completion::create();
    {
        WorkQueueThread queue;
        for (int id = 1; id <= 3; ++id)
            queue.post(makeWorkItem<RecordingItem>(log, id));
        // Posted last, so in a queue that keeps its order this completion is done only after items
        // 1 to 3 have run.
        queue.post(makeWorkItem<CompletingItem>(last, kStreamOk));
        EXPECT_EQ(queue.queuedCount(), 4);
        EXPECT_TRUE(log.ran.empty());
        ASSERT_TRUE(queue.start());
        ASSERT_TRUE(last->wait(kHangLimitMs));
        EXPECT_EQ(queue.queuedCount(), 0);
    }
    EXPECT_EQ(log.ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.destroyed, (std::vector<int>{1, 2, 3}));
    last->release();
}

TEST(WorkQueueThread, DestructionDestroysQueuedItemsWithoutRunningThem) {
    Log log;
    ScopedHandle gate(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle started(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    {
        WorkQueueThread queue;
        ASSERT_TRUE(queue.start());
        queue.post(makeWorkItem<RecordingItem>(log, 1, gate.get(), started.get()));
        // Item 1 runs (it is off the queue) while two more are queued.
        ASSERT_EQ(::WaitForSingleObject(started.get(), kHangLimitMs), WAIT_OBJECT_0);
        queue.post(makeWorkItem<RecordingItem>(log, 2));
        queue.post(makeWorkItem<RecordingItem>(log, 3));
        // Stop is requested while item 1 is still held. With the gate opened first, the thread
        // could take item 2 before it saw the request.
        queue.requestStop();
        ::SetEvent(gate.get());
    }
    EXPECT_EQ(log.ran, (std::vector<int>{1}));
    EXPECT_EQ(log.destroyed, (std::vector<int>{1, 2, 3}));
}

TEST(InlineExecutor, RunsAtOnceSoTheCompletionIsAlreadyComplete) {
    Log log;
    InlineExecutor executor;
    executor.post(makeWorkItem<RecordingItem>(log, 7));
    EXPECT_EQ(log.ran, (std::vector<int>{7}));
    EXPECT_EQ(log.destroyed, (std::vector<int>{7}));
    Completion* completion = Completion::create();
    executor.post(makeWorkItem<CompletingItem>(completion, kErrorFileRead));
    EXPECT_TRUE(completion->isDone());
    EXPECT_EQ(completion->status(), kErrorFileRead);
    EXPECT_EQ(::WaitForSingleObject(completion->doneEvent(), 0), WAIT_OBJECT_0);
    completion->release();
}

// Shared by the completion tests below, so each sets it to zero before the calls it counts.
int destroyedResults = 0;
void destroyResult(void* result) {
    ++destroyedResults;
    delete static_cast<int*>(result);
}

TEST(Completion, IsPendingUntilCompletedOnceAndTheFirstAnswerStands) {
    Completion* completion = Completion::create();
    EXPECT_FALSE(completion->isDone());
    EXPECT_EQ(completion->status(), kStatusPending);
    EXPECT_FALSE(completion->wait(0));
    int* first = new int(1);
    destroyedResults = 0;
    completion->complete(first, kStreamOk, destroyResult);
    completion->complete(new int(2), kErrorFileRead, destroyResult);  // ignored, its result disposed of
    EXPECT_EQ(destroyedResults, 1);
    EXPECT_TRUE(completion->wait(0));
    EXPECT_EQ(completion->status(), kStreamOk);
    EXPECT_EQ(completion->takeResult(), first);
    EXPECT_EQ(completion->takeResult(), nullptr);
    completion->release();
    EXPECT_EQ(destroyedResults, 1);  // taken: the completion leaves it alone
    delete first;
}

TEST(Completion, AResultNobodyTookGoesWithTheLastReference) {
    destroyedResults = 0;
    Completion* completion = Completion::create();
    // Two references now: create gave the first. The releases take them to 1 and then 0, and only
    // the second may destroy the result.
    completion->retain();  // the work's reference
    completion->release(); // the receiver lets go before the work ran
    completion->complete(new int(3), kStreamOk, destroyResult);
    EXPECT_EQ(destroyedResults, 0);
    completion->release();  // the work's: the last
    EXPECT_EQ(destroyedResults, 1);
}

}  // namespace
}  // namespace sk
