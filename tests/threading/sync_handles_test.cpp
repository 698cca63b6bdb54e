// The synchronisation handle table: growth and reuse of handles, validity
// rules, and the four kinds under real contention between threads.
#include "threading/sync_handles.h"

#include "base/error_codes.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sk {
namespace {

using testing::eventually;
using testing::Signal;
using testing::TestThread;

// Every test gets a table and flags word of its own, so handle numbers do
// not depend on what ran before.
class SyncHandles : public ::testing::Test {
protected:
    // Binding comes before the first creation, since the handle functions work on whichever table
    // is bound.
    void SetUp() override { bindSyncTable(&table_, &flags_); }
    void TearDown() override {
        // The order matters: the real allocator returns first, then the objects are destroyed
        // while the table is still bound, then the table's lock goes, and unbinding comes last.
        setSyncArrayAllocateForTesting(nullptr);
        destroyAllSync();
        deleteSyncTableLock();
        bindSyncTable(nullptr, nullptr);
    }

    // Zeroed, which is the state of a table that has no entries yet.
    SyncTable table_{};
    uint32_t flags_ = 0;
};

struct Creator {
    const char* name;
    SyncKind kind;
    std::function<SyncHandle()> create;
};

// Also called by several threads at once in the last test. The language guarantees that a local
// static is built once even then, and afterwards the list is only read. Its semaphore and event
// start unsignalled and its mutex unowned.
const std::vector<Creator>& creators() {
    static const std::vector<Creator> all = {
        {"lock", SyncKind::kLock, [] { return createLock(); }},
        {"semaphore", SyncKind::kSemaphore, [] { return createSemaphore(0, 4); }},
        {"mutex", SyncKind::kMutex, [] { return createMutex(0); }},
        {"event", SyncKind::kEvent, [] { return createEvent(1, 0); }},
    };
    return all;
}

// ---- handles: numbering, growth, reuse --------------------------------------

TEST_F(SyncHandles, HandlesCountFromOneAndTheTableGrowsInStepsOf64) {
    // Kinds in turn, so that growth is seen with every kind of entry.
    for (SyncHandle expected = 1; expected <= 200; ++expected) {
        const Creator& creator = creators()[expected % creators().size()];
        const SyncHandle handle = creator.create();
        ASSERT_EQ(handle, expected) << creator.name;
        EXPECT_EQ(syncKind(handle), creator.kind);
        // Entry 0 is never used, so 64 entries hold handles 1 to 63.
        EXPECT_EQ(table_.capacity, (static_cast<uint32_t>(expected) / 64 + 1) * 64) << expected;
        EXPECT_EQ(table_.liveCount, expected);
    }
    // Entry 0 stays free, which lets 0 serve as the answer of a failed creation.
    EXPECT_EQ(table_.entries[0].kind, 0);
}

TEST_F(SyncHandles, TheSixtyFourthCreationGrowsTo128AndAnswers64) {
    for (int i = 1; i <= 63; ++i)
        ASSERT_EQ(createEvent(0, 0), i);
    // 63 handles and the unused entry 0 fill the first 64 entries exactly, so the next creation is
    // the first that needs more room.
    EXPECT_EQ(table_.capacity, 64u);
    EXPECT_EQ(createLock(), 64);
    EXPECT_EQ(table_.capacity, 128u);
}

TEST_F(SyncHandles, DestroyedHandlesAreGivenOutAgainLowestFirst) {
    std::vector<SyncHandle> handles;
    for (int i = 0; i < 130; ++i)
        handles.push_back(createMutex(0));
    const int32_t live = table_.liveCount;

    destroySync(3);
    EXPECT_EQ(table_.liveCount, live - 1);
    // The entry held a mutex and now holds an event: a freed number is not tied to its old kind.
    EXPECT_EQ(createEvent(0, 0), 3);

    // Freed with the higher number first, so handing numbers out in the order they were freed
    // would answer 100 where 7 is expected.
    destroySync(100);
    destroySync(7);
    EXPECT_EQ(createSemaphore(1, 1), 7);
    EXPECT_EQ(createLock(), 100);
    EXPECT_EQ(table_.liveCount, live);
    // 130 handles and entry 0 need three steps of 64. Reusing the freed entries must not have
    // added a fourth.
    EXPECT_EQ(table_.capacity, 192u);
}

TEST_F(SyncHandles, DestroyingEveryKindFreesItsEntryAndObject) {
    for (const Creator& creator : creators()) {
        const SyncHandle handle = creator.create();
        ASSERT_NE(handle, 0) << creator.name;
        // Fetched before the destruction, because a destroyed handle no longer leads to its
        // object.
        void* object = syncObject(handle);
        ASSERT_NE(object, nullptr) << creator.name;
        destroySync(handle);
        EXPECT_EQ(syncKind(handle), SyncKind::kFree) << creator.name;
        EXPECT_EQ(table_.liveCount, 0) << creator.name;
        // A lock's object is a critical section in memory and not a system handle, so there is
        // nothing to ask the system about.
        if (creator.kind != SyncKind::kLock) {
            // The system handle is closed.
            DWORD flags = 0;
            EXPECT_FALSE(::GetHandleInformation(static_cast<HANDLE>(object), &flags)) << creator.name;
        }
    }
}

TEST_F(SyncHandles, GrowthFailureAnswersZeroWithOutOfMemoryAndKeepsTheTable) {
    for (int i = 1; i <= 63; ++i)
        ASSERT_NE(createEvent(0, 0), 0);
    // From here on each request for a larger array fails. The table is exactly full, so the next
    // creation of any kind has to make one.
    setSyncArrayAllocateForTesting([](uint32_t) -> void* { return nullptr; });
    for (const Creator& creator : creators()) {
        ::SetLastError(0);
        EXPECT_EQ(creator.create(), 0) << creator.name;
        EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorOutOfMemory) << creator.name;
    }
    EXPECT_EQ(table_.capacity, 64u);
    EXPECT_EQ(table_.liveCount, 63);
    // The last handle still works after the failed growth, which shows that the old array was
    // kept. The auto-reset event is set and then used up by the wait.
    EXPECT_EQ(setEvent(63), 1);
    EXPECT_EQ(waitSync(63, 0), 0);

    // A freed entry needs no growth, so creation works again.
    destroySync(10);
    EXPECT_EQ(createLock(), 10);

    setSyncArrayAllocateForTesting(nullptr);
    // Number 64 is the one the failed attempts asked for; none of them used it up.
    EXPECT_EQ(createLock(), 64);
}

TEST_F(SyncHandles, AnObjectTheSystemRefusesLeavesTheEntryFreeAndTheSystemError) {
    const SyncHandle first = createLock();
    ::SetLastError(0);
    // An initial count above the maximum is refused by the system.
    EXPECT_EQ(createSemaphore(5, 1), 0);
    // The reason given is the system's own error, not one of the table's codes.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(createSemaphore(0, 0), 0);
    EXPECT_EQ(table_.liveCount, 1);
    // Both refused semaphores had handle 2 in view, and it is still the next one given out.
    EXPECT_EQ(createEvent(0, 0), first + 1);
}

TEST_F(SyncHandles, DestroyAllClosesEverythingAndStartsAgainAtOne) {
    std::vector<void*> kernelObjects;
    for (int i = 0; i < 150; ++i) {
        const SyncHandle handle = creators()[i % creators().size()].create();
        // Lock objects are left out because the check after the destruction works on system
        // handles.
        if (syncKind(handle) != SyncKind::kLock)
            kernelObjects.push_back(syncObject(handle));
    }
    // Taken while the table may be read by other threads, so old arrays are kept.
    setMultithreaded(true);
    // Handles 151 to 250. Capacity is 192 at this point, so the table must grow once more, to 256,
    // with the flag set.
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(createLock(), 0);
    destroyAllSync();
    EXPECT_EQ(table_.capacity, 0u);
    EXPECT_EQ(table_.liveCount, 0);
    EXPECT_EQ(table_.entries, nullptr);
    for (void* object : kernelObjects) {
        DWORD flags = 0;
        EXPECT_FALSE(::GetHandleInformation(static_cast<HANDLE>(object), &flags));
    }
    // Numbering and capacity begin again as in a new table, and the bound table can be used
    // further without binding it again.
    EXPECT_EQ(createEvent(0, 0), 1);
    EXPECT_EQ(table_.capacity, 64u);
}

// ---- validity ------------------------------------------------------------------

struct InvalidOperation {
    const char* name;
    // Answers true when the call gave its own failure value, which differs between operations:
    // kWaitInvalid, 0 or a null pointer.
    std::function<bool(SyncHandle)> answersFailure;
};

TEST_F(SyncHandles, InvalidAndStaleHandlesAreRefusedWithInvalidArgument) {
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(createEvent(1, 1), 0);
    // Takes handle 11, after the ten events, and frees it: inside the table but without an object.
    const SyncHandle stale = createLock();
    destroySync(stale);

    const std::vector<InvalidOperation> operations = {
        {"waitSync", [](SyncHandle h) { return waitSync(h, 0) == kWaitInvalid; }},
        {"waitSync infinite", [](SyncHandle h) { return waitSync(h, kWaitInfinite) == kWaitInvalid; }},
        {"releaseSync", [](SyncHandle h) { return releaseSync(h, 1, nullptr) == 0; }},
        {"syncObject", [](SyncHandle h) { return syncObject(h) == nullptr; }},
        {"setEvent", [](SyncHandle h) { return setEvent(h) == 0; }},
        {"resetEvent", [](SyncHandle h) { return resetEvent(h) == 0; }},
        {"pulseEvent", [](SyncHandle h) { return pulseEvent(h) == 0; }},
        {"destroySync", [this](SyncHandle h) {
             // destroySync is judged by the count of live entries, which a refused handle must
             // leave as it was.
             const int32_t live = table_.liveCount;
             destroySync(h);
             return table_.liveCount == live;
         }},
    };
    // Covers the reserved 0, negative numbers down to the smallest, the freed 11, and 64 as the
    // first number past a table of 64 entries. The infinite wait must refuse them as well and not
    // block.
    const SyncHandle invalid[] = {0, -1, -64, stale, 64, 65, 1000000, INT32_MIN};
    for (const InvalidOperation& operation : operations) {
        for (SyncHandle handle : invalid) {
            ::SetLastError(0);
            EXPECT_TRUE(operation.answersFailure(handle)) << operation.name << " " << handle;
            EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorInvalidArgument)
                << operation.name << " " << handle;
        }
    }
    EXPECT_EQ(table_.liveCount, 10);
    EXPECT_EQ(syncKind(stale), SyncKind::kFree);
}

TEST_F(SyncHandles, EventOperationsRefuseOtherKinds) {
    for (const Creator& creator : creators()) {
        if (creator.kind == SyncKind::kEvent)
            continue;
        const SyncHandle handle = creator.create();
        // The three functions share one signature, so a plain list of function pointers is enough.
        for (auto operation : {setEvent, resetEvent, pulseEvent}) {
            ::SetLastError(0);
            EXPECT_EQ(operation(handle), 0) << creator.name;
            EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorInvalidArgument) << creator.name;
        }
    }
}

TEST_F(SyncHandles, SyncObjectGivesTheSystemObjects) {
    const SyncHandle lock = createLock();
    auto* section = static_cast<CRITICAL_SECTION*>(syncObject(lock));
    ASSERT_NE(section, nullptr);
    ::EnterCriticalSection(section);
    // The section was entered directly, and releaseSync accepts the release: the handle and the
    // pointer stand for the same lock.
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);

    const SyncHandle event = createEvent(1, 0);
    ASSERT_TRUE(::SetEvent(static_cast<HANDLE>(syncObject(event))));
    EXPECT_EQ(waitSync(event, 0), 0);
}

// ---- locks -------------------------------------------------------------------

TEST_F(SyncHandles, ALockIsRecursiveForItsOwnerAndReleasedOnlyByIt) {
    const SyncHandle lock = createLock();
    EXPECT_EQ(waitSync(lock, 0), 0);
    EXPECT_EQ(waitSync(lock, kWaitInfinite), 0);

    // Starts at -1, which neither a release nor a time-out is expected to answer, so a thread that
    // did not run is noticed.
    int32_t foreignRelease = -1;
    DWORD foreignError = 0;
    int32_t foreignTry = -1;
    {
        TestThread other([&] {
            foreignTry = waitSync(lock, 0);
            foreignRelease = releaseSync(lock, 1, nullptr);
            // The last error belongs to the thread that made the call, so it has to be read there
            // and carried out in a variable.
            foreignError = ::GetLastError();
        });
        ASSERT_TRUE(other.finishedWithin(testing::kHangLimitMs));
    }
    EXPECT_EQ(foreignTry, kWaitTimeout);
    EXPECT_EQ(foreignRelease, 0);
    EXPECT_EQ(static_cast<ErrorCode>(foreignError), kErrorNotAvailable);

    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
    ::SetLastError(0);
    // Two waits entered the lock and two releases left it; a third is refused even for the former
    // owner.
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 0);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorNotAvailable);
}

TEST_F(SyncHandles, ALockWaitWithATimeOutBlocksUntilTheLockIsFree) {
    const SyncHandle lock = createLock();
    ASSERT_EQ(waitSync(lock, 0), 0);

    Signal started;
    Signal mayRelease;
    int32_t tried = -1;
    // Atomic because the main thread reads it while the waiter is running. The two plain results
    // are read only after the waiter has finished.
    std::atomic<int32_t> waited{-1};
    int32_t released = -1;
    TestThread waiter([&] {
        tried = waitSync(lock, 0);
        started.raise();
        // A critical section cannot time out: this returns only once the
        // main thread leaves the lock, not after 5 ms.
        waited = waitSync(lock, 5);
        // The waiter stays inside the lock until the main thread has seen that its own try fails.
        mayRelease.await();
        released = releaseSync(lock, 1, nullptr);
    });
    ASSERT_TRUE(started.await());
    // Still blocked long after its 5 ms have passed.
    EXPECT_FALSE(waiter.finishedWithin(200));
    EXPECT_EQ(waited.load(), -1);
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);

    // The waiter now holds the lock.
    ASSERT_TRUE(eventually([&] { return waited != -1; }));
    EXPECT_EQ(waitSync(lock, 0), kWaitTimeout);
    // The waiter has to do the release itself, since a lock is not released for another thread.
    mayRelease.raise();
    ASSERT_TRUE(waiter.finishedWithin(testing::kHangLimitMs));
    EXPECT_EQ(tried, kWaitTimeout);
    EXPECT_EQ(waited.load(), 0);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(waitSync(lock, 0), 0);
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
}

TEST_F(SyncHandles, ALockSerialisesThreadsThatShareACounter) {
    const SyncHandle lock = createLock();
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    int counter = 0;  // guarded by `lock`
    // Two independent checks: a second thread inside is counted as an overlap, and a lost update
    // of the plain counter leaves it below 6 * 2000 = 12000.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    {
        // The inner block ends before the results are read; the test relies on a TestThread's
        // destruction waiting for its thread.
        std::vector<std::unique_ptr<TestThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<TestThread>([&] {
                for (int i = 0; i < kRounds; ++i) {
                    if (waitSync(lock, kWaitInfinite) != 0)
                        return;
                    // fetch_add answers the value before the addition, so anything but 0 means
                    // another thread was already inside.
                    if (inside.fetch_add(1) != 0)
                        overlaps.fetch_add(1);
                    ++counter;
                    inside.fetch_sub(1);
                    if (releaseSync(lock, 1, nullptr) != 1)
                        return;
                }
            }));
        }
    }
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(overlaps.load(), 0);
}

// ---- semaphores and mutexes ----------------------------------------------------------

TEST_F(SyncHandles, ASemaphoreLetsThroughAsManyWaitersAsItIsReleased) {
    const SyncHandle semaphore = createSemaphore(0, 10);
    EXPECT_EQ(waitSync(semaphore, 0), kWaitTimeout);

    constexpr int kWaiters = 5;
    std::atomic<int> through{0};
    std::atomic<int> failures{0};
    {
        std::vector<std::unique_ptr<TestThread>> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            waiters.push_back(std::make_unique<TestThread>([&] {
                if (waitSync(semaphore, kWaitInfinite) == 0)
                    through.fetch_add(1);
                else
                    failures.fetch_add(1);
            }));
        }
        // The count before the release is 0, whether or not the waiters have started to wait by
        // then.
        LONG previous = -1;
        EXPECT_NE(releaseSync(semaphore, 2, &previous), 0);
        EXPECT_EQ(previous, 0);
        // Two units let two of the five waiters through. The later release of three frees the rest
        // and leaves the count at 0, so the final wait times out.
        ASSERT_TRUE(eventually([&] { return through.load() == 2; }));
        EXPECT_NE(releaseSync(semaphore, kWaiters - 2, nullptr), 0);
    }
    EXPECT_EQ(through.load(), kWaiters);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(waitSync(semaphore, 0), kWaitTimeout);
}

TEST_F(SyncHandles, SemaphoreReleasesAreChecked) {
    const SyncHandle semaphore = createSemaphore(1, 2);
    // An amount below 1 is refused with the table's own error, whereas going past the maximum is
    // left to the system to refuse.
    for (int32_t amount : {0, -1, INT32_MIN}) {
        ::SetLastError(0);
        EXPECT_EQ(releaseSync(semaphore, amount, nullptr), 0) << amount;
        EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorInvalidArgument) << amount;
    }
    // Past the maximum the system refuses and says why.
    EXPECT_EQ(releaseSync(semaphore, 2, nullptr), 0);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    LONG previous = -1;
    EXPECT_NE(releaseSync(semaphore, 1, &previous), 0);
    // A previous count of 1 shows that the refused release of 2 added nothing. The count is then
    // 2, and exactly two waits succeed.
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(waitSync(semaphore, 0), 0);
    EXPECT_EQ(waitSync(semaphore, 0), 0);
    EXPECT_EQ(waitSync(semaphore, 0), kWaitTimeout);
}

TEST_F(SyncHandles, AMutexBelongsToOneThreadAndIsReportedAbandoned) {
    // Created as owned by the calling thread, so the first release needs no wait before it.
    const SyncHandle mutex = createMutex(1);
    int32_t otherTry = -1;
    int32_t otherRelease = -1;
    DWORD otherError = 0;
    {
        TestThread other([&] {
            otherTry = waitSync(mutex, 0);
            otherRelease = releaseSync(mutex, 1, nullptr);
            otherError = ::GetLastError();
        });
    }
    EXPECT_EQ(otherTry, kWaitTimeout);
    EXPECT_EQ(otherRelease, 0);
    // For a mutex the reason is the system's error; a lock released by the wrong thread reports
    // kErrorNotAvailable instead.
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_NE(releaseSync(mutex, 1, nullptr), 0);

    // A thread that ends while holding it abandons it to the next waiter.
    int32_t taken = -1;
    {
        // The thread ends without a release, and the end of the block makes sure it is gone before
        // the next wait.
        TestThread holder([&] { taken = waitSync(mutex, kWaitInfinite); });
    }
    EXPECT_EQ(taken, 0);
    // An abandoned mutex still passes to the waiter, so this thread now owns it and has to release
    // it.
    EXPECT_EQ(waitSync(mutex, 0), static_cast<int32_t>(WAIT_ABANDONED));
    EXPECT_NE(releaseSync(mutex, 1, nullptr), 0);
}

// ---- events ------------------------------------------------------------------------

TEST_F(SyncHandles, AManualEventWakesEveryWaiterAndAnAutoEventOneAtATime) {
    const SyncHandle manual = createEvent(1, 0);
    const SyncHandle automatic = createEvent(0, 0);
    constexpr int kWaiters = 4;
    std::atomic<int> woken{0};
    std::atomic<int> wokenTwice{0};
    {
        std::vector<std::unique_ptr<TestThread>> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            waiters.push_back(std::make_unique<TestThread>([&] {
                if (waitSync(manual, kWaitInfinite) == 0)
                    woken.fetch_add(1);
                if (waitSync(automatic, kWaitInfinite) == 0)
                    wokenTwice.fetch_add(1);
            }));
        }
        EXPECT_EQ(setEvent(manual), 1);
        ASSERT_TRUE(eventually([&] { return woken.load() == kWaiters; }));
        // One set of an auto-reset event lets exactly one waiter through.
        for (int i = 1; i <= kWaiters; ++i) {
            // The next set waits until the last one has been used. Setting an auto-reset event
            // that is already set adds nothing, so two quick sets could wake one waiter instead of
            // two.
            EXPECT_EQ(releaseSync(automatic, 1, nullptr), 1);
            ASSERT_TRUE(eventually([&] { return wokenTwice.load() == i; })) << i;
            EXPECT_EQ(wokenTwice.load(), i);
        }
    }
    // The manual event stays set after waking four waiters, while each set of the automatic one
    // was used up by its waiter.
    EXPECT_EQ(waitSync(manual, 0), 0);
    EXPECT_EQ(waitSync(automatic, 0), kWaitTimeout);
}

TEST_F(SyncHandles, EventReleaseAmountsSetResetOrKeep) {
    // The manual-reset event starts set, and waiting does not change it. Amount 0 keeps the state,
    // which is tried both while set and while reset; -1 resets it, and 7 sets it again.
    const SyncHandle event = createEvent(1, 1);
    EXPECT_EQ(releaseSync(event, 0, nullptr), 1);
    EXPECT_EQ(waitSync(event, 0), 0);
    EXPECT_EQ(releaseSync(event, -1, nullptr), 1);
    EXPECT_EQ(waitSync(event, 0), kWaitTimeout);
    EXPECT_EQ(releaseSync(event, 0, nullptr), 1);
    EXPECT_EQ(waitSync(event, 0), kWaitTimeout);
    EXPECT_EQ(releaseSync(event, 7, nullptr), 1);
    EXPECT_EQ(waitSync(event, 0), 0);
    EXPECT_EQ(resetEvent(event), 1);
    EXPECT_EQ(waitSync(event, 0), kWaitTimeout);
    // With no waiter, a pulse leaves the event unsignalled.
    EXPECT_EQ(pulseEvent(event), 1);
    EXPECT_EQ(waitSync(event, 0), kWaitTimeout);
}

// ---- waitSyncMany -----------------------------------------------------------------------

TEST_F(SyncHandles, WaitManyEntersTheLockAtOnceAndWaitsOnTheEventAlone) {
    const SyncHandle event = createEvent(0, 0);
    const SyncHandle lock = createLock();
    const SyncHandle list[] = {event, lock};
    // -2 stands for "no answer yet" and lets the main thread tell a blocked wait from a finished
    // one.
    std::atomic<int32_t> answer{-2};
    int32_t released = -1;
    Signal mayRelease;
    TestThread waiter([&] {
        // The event stands first in the list, yet the lock behind it is entered before the wait
        // for the event begins.
        answer = waitSyncMany(2, list, /*waitAll=*/1, kWaitInfinite);
        mayRelease.await();
        released = releaseSync(lock, 1, nullptr);
    });
    // The waiter holds the lock while it still waits for the event.
    ASSERT_TRUE(eventually([&] {
        // If this try succeeds, the waiter has not reached the lock yet; it is given back at once
        // so that the waiter can take it, and the check is repeated.
        if (waitSync(lock, 0) != 0)
            return true;
        EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
        return false;
    }));
    EXPECT_EQ(answer.load(), -2);
    EXPECT_EQ(setEvent(event), 1);
    ASSERT_TRUE(eventually([&] { return answer.load() != -2; }));
    // The event is the first kernel object of the list, hence 0.
    EXPECT_EQ(answer.load(), 0);
    mayRelease.raise();
    ASSERT_TRUE(waiter.finishedWithin(testing::kHangLimitMs));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(waitSync(event, 0), kWaitTimeout);  // consumed by the wait
}

TEST_F(SyncHandles, WaitManyCountsOnlyKernelObjectsAndSkipsEmptyHandles) {
    const SyncHandle lock = createLock();
    const SyncHandle first = createEvent(1, 0);
    const SyncHandle stale = createMutex(0);
    destroySync(stale);
    const SyncHandle second = createEvent(1, 1);
    const SyncHandle list[] = {lock, 0, first, stale, second};
    EXPECT_EQ(waitSyncMany(5, list, 0, kWaitInfinite), static_cast<int32_t>(WAIT_OBJECT_0 + 1));
    // The lock was entered too.
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
    // The wait entered the lock once, so one release succeeds and the next is refused.
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 0);

    EXPECT_EQ(waitSyncMany(5, list, /*waitAll=*/1, 1), kWaitTimeout);
    // A failed wait leaves no lock entered.
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 0);

    const SyncHandle onlyEmpty[] = {0, stale};
    EXPECT_EQ(waitSyncMany(2, onlyEmpty, 1, kWaitInfinite), 0);
    // The same lock twice is entered twice, as for a recursive lock, so two releases succeed and
    // the third is refused. Without a kernel object there is nothing to wait for, and the answer
    // is 0 at once.
    const SyncHandle onlyLocks[] = {lock, lock};
    EXPECT_EQ(waitSyncMany(2, onlyLocks, 1, 0), 0);
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 0);
}

TEST_F(SyncHandles, WaitManyRefusesBadListsWithoutEnteringAnything) {
    const SyncHandle lock = createLock();
    const SyncHandle event = createEvent(1, 1);
    // The lock comes first and is not a kernel object: the list has 66 handles, of which 65 count
    // towards the system's limit of 64 for one wait.
    std::vector<SyncHandle> tooManyKernel = {lock};
    for (int i = 0; i < 65; ++i)
        tooManyKernel.push_back(createEvent(1, 1));

    struct Case {
        const char* name;
        std::vector<SyncHandle> handles;
        // Kept apart from the list's size, so that a count of 0 can be passed with a list that is
        // not empty.
        uint32_t count;
    };
    const std::vector<Case> cases = {
        {"count 0", {lock, event}, 0},
        {"beyond the table", {lock, event, 1000}, 3},
        {"negative", {lock, -5}, 2},
        {"65 kernel objects", tooManyKernel, static_cast<uint32_t>(tooManyKernel.size())},
    };
    for (const Case& c : cases) {
        ::SetLastError(0);
        EXPECT_EQ(waitSyncMany(c.count, c.handles.data(), 1, 0), kWaitInvalid) << c.name;
        EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorInvalidArgument) << c.name;
        // Each list begins with a valid lock. If it were entered before the rest of the list was
        // checked, this release would succeed.
        EXPECT_EQ(releaseSync(lock, 1, nullptr), 0) << c.name << ": the lock was entered";
    }
    ::SetLastError(0);
    EXPECT_EQ(waitSyncMany(1, nullptr, 1, 0), kWaitInvalid);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorInvalidArgument);

    // 64 kernel objects are still fine.
    tooManyKernel.pop_back();
    // With one event removed, 64 kernel objects and the lock make 65 handles. The limit does not
    // count the lock, which is entered and needs a release.
    EXPECT_EQ(waitSyncMany(static_cast<uint32_t>(tooManyKernel.size()), tooManyKernel.data(), 1, 0), 0);
    EXPECT_EQ(releaseSync(lock, 1, nullptr), 1);
}

TEST_F(SyncHandles, AFailedLockTryAcquiresNothing) {
    const SyncHandle mine = createLock();
    const SyncHandle theirs = createLock();
    const SyncHandle event = createEvent(0, 1);  // auto-reset, signalled
    Signal held;
    Signal done;
    TestThread holder([&] {
        if (waitSync(theirs, 0) == 0) {
            held.raise();
            done.await();
            (void)releaseSync(theirs, 1, nullptr);
        }
    });
    ASSERT_TRUE(held.await());

    // The order is the point: `mine` can be entered, then `theirs` cannot, so the first has to be
    // left again before the call answers.
    const SyncHandle list[] = {mine, theirs, event};
    // Waiting for any one handle fails too, although the event is signalled: a lock that cannot be
    // entered stops the call before the event is considered.
    for (int32_t waitAll : {0, 1}) {
        EXPECT_EQ(waitSyncMany(3, list, waitAll, 0), kWaitTimeout) << waitAll;
        EXPECT_EQ(releaseSync(mine, 1, nullptr), 0) << waitAll;
        // The auto-reset event was not consumed.
        EXPECT_EQ(waitSync(event, 0), 0) << waitAll;
        // The check above used up the auto-reset event, so it is set again for the second round.
        EXPECT_EQ(setEvent(event), 1);
    }
    // Lets the holder leave its lock and end; until then it is waiting for this signal.
    done.raise();
}

TEST_F(SyncHandles, WaitManyEntersMoreLocksThanAStackListHolds) {
    std::vector<SyncHandle> locks;
    for (int i = 0; i < 150; ++i)
        locks.push_back(createLock());
    locks.push_back(createEvent(1, 1));
    // Each of the 150 locks is entered once, and the event, already set, lets the wait finish.
    EXPECT_EQ(waitSyncMany(static_cast<uint32_t>(locks.size()), locks.data(), 1, kWaitInfinite), 0);
    // Stops before the last element, which is the event and not a lock.
    for (size_t i = 0; i + 1 < locks.size(); ++i)
        EXPECT_EQ(releaseSync(locks[i], 1, nullptr), 1) << i;
}

// ---- the multithreaded flag -----------------------------------------------------------

TEST_F(SyncHandles, TheMultithreadedFlagIsBitTwoAndCreatesTheTableLock) {
    EXPECT_FALSE(isMultithreaded());
    EXPECT_EQ(table_.lockCreated, 0);
    // Other bits of the flags word are set beforehand. Turning the flag on and off must leave them
    // alone, so the word ends as 0x9 again.
    flags_ = 0x9;
    setMultithreaded(true);
    EXPECT_TRUE(isMultithreaded());
    EXPECT_EQ(flags_, 0x9u | kMultithreadedFlag);
    EXPECT_EQ(table_.lockCreated, 1);
    setMultithreaded(false);
    EXPECT_FALSE(isMultithreaded());
    EXPECT_EQ(flags_, 0x9u);
}

TEST_F(SyncHandles, ThreadsCreateAndDestroyAtOnceWhileAWaiterBlocks) {
    // Set before the first thread starts, so that the table already has its lock when several
    // threads use it.
    setMultithreaded(true);
    const SyncHandle wake = createEvent(1, 0);
    std::atomic<int32_t> waited{-2};
    TestThread waiter([&] { waited = waitSync(wake, kWaitInfinite); });

    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    // One list per thread, all in place before the threads start, so the lists themselves need no
    // lock.
    std::vector<std::vector<SyncHandle>> made(kThreads);
    Signal go;
    {
        std::vector<std::unique_ptr<TestThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<TestThread>([&, t] {
                // Holds the threads back until all eight exist, so that their creations overlap as
                // much as possible.
                go.await();
                // Each thread starts at a different kind and goes through them in turn, so
                // different kinds compete for entries at the same moment.
                for (int i = 0; i < kEach; ++i)
                    made[t].push_back(creators()[(t + i) % creators().size()].create());
            }));
        }
        go.raise();
    }
    std::set<SyncHandle> distinct;
    for (const auto& handles : made)
        for (SyncHandle h : handles) {
            EXPECT_NE(h, 0);
            distinct.insert(h);
        }
    // The set drops repeats, so a number handed to two threads would leave it smaller than 8 * 40
    // = 320.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
    // The extra one is the event the waiter is blocked on.
    EXPECT_EQ(table_.liveCount, kThreads * kEach + 1);
    EXPECT_EQ(table_.capacity, 384u);  // 321 entries in use, entry 0 free

    // The waiter blocked through every growth and wakes on its old handle.
    EXPECT_EQ(waited.load(), -2);
    EXPECT_EQ(setEvent(wake), 1);
    ASSERT_TRUE(waiter.finishedWithin(testing::kHangLimitMs));
    EXPECT_EQ(waited.load(), 0);

    {
        std::vector<std::unique_ptr<TestThread>> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.push_back(std::make_unique<TestThread>([&, t] {
                // Each thread destroys what it created, so no handle is destroyed twice, but the
                // threads still change the same table at once.
                for (SyncHandle h : made[t])
                    destroySync(h);
            }));
    }
    // Only the wake event is left; a count that went wrong under contention would show here.
    EXPECT_EQ(table_.liveCount, 1);
    for (SyncHandle h : distinct)
        EXPECT_EQ(syncKind(h), SyncKind::kFree) << h;
}

}  // namespace
}  // namespace sk
