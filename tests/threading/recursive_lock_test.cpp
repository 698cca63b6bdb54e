// The recursive lock with depth and owner: counting, exclusion between
// threads, and the fatal stops for unbalanced or foreign unlocks.
#include "threading/recursive_lock.h"

#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <new>

namespace sk {
namespace {

using testing::Signal;
using testing::TestThread;

// Tests a recursive lock from one thread, between two threads, after its destruction and in death
// tests. The two-thread test takes turns by signals: the second thread tries the lock while it is
// held, then waits until the main thread has left it fully. Each death test runs its block in a
// child process, which must end with the access-violation code below; a block that merely returns
// fails the test. The cast is there because exit codes are compared as int.
constexpr int kAccessViolation = static_cast<int>(0xC0000005);

TEST(RecursiveLock, CountsDepthAndOwnerForTheHoldingThread) {
    RecursiveLock lock;
    EXPECT_EQ(lock.depth(), 0u);
    EXPECT_EQ(lock.owner(), 0u);
    ASSERT_TRUE(lock.lock());
    // A try by the holder counts as one more entry, so three unlocks are needed in all.
    ASSERT_TRUE(lock.tryLock());
    ASSERT_TRUE(lock.lock());
    EXPECT_EQ(lock.depth(), 3u);
    EXPECT_EQ(lock.owner(), ::GetCurrentThreadId());
    EXPECT_TRUE(lock.heldByCaller());
    lock.unlock();
    lock.unlock();
    // After two of three unlocks the owner is still set; it goes back to 0 only with the last.
    EXPECT_EQ(lock.depth(), 1u);
    EXPECT_TRUE(lock.heldByCaller());
    lock.unlock();
    EXPECT_EQ(lock.depth(), 0u);
    EXPECT_EQ(lock.owner(), 0u);
    EXPECT_FALSE(lock.heldByCaller());
}

TEST(RecursiveLock, ExcludesOtherThreadsUntilFullyUnlocked) {
    RecursiveLock lock;
    ASSERT_TRUE(lock.lock());
    ASSERT_TRUE(lock.lock());
    // Both flags start opposite to the expected outcome, so a thread that never ran cannot pass.
    bool triedWhileHeld = true;
    bool triedAfter = false;
    uint32_t ownerSeen = 0;
    Signal firstTry;
    Signal unlocked;
    TestThread other([&] {
        triedWhileHeld = lock.tryLock();
        ownerSeen = lock.owner();
        firstTry.raise();
        unlocked.await();
        triedAfter = lock.tryLock();
        if (triedAfter)
            lock.unlock();
    });
    ASSERT_TRUE(firstTry.await());
    lock.unlock();  // still held once
    lock.unlock();
    unlocked.raise();
    ASSERT_TRUE(other.finishedWithin(testing::kHangLimitMs));
    EXPECT_FALSE(triedWhileHeld);
    EXPECT_EQ(ownerSeen, ::GetCurrentThreadId());
    EXPECT_TRUE(triedAfter);
    EXPECT_EQ(lock.depth(), 0u);
}

TEST(RecursiveLock, ADestroyedLockRefusesToBeEntered) {
    // Raw storage lets the test run the destructor by hand without a second run at the end of the
    // scope.
    alignas(RecursiveLock) unsigned char storage[sizeof(RecursiveLock)];
    auto* lock = new (storage) RecursiveLock;
    lock->~RecursiveLock();
    EXPECT_TRUE(lock->isDestroyed());
    EXPECT_EQ(lock->depth(), RecursiveLock::kDestroyedDepth);
    EXPECT_FALSE(lock->lock());
    EXPECT_FALSE(lock->tryLock());
    // The guard's own destructor runs here too. It must not unlock what it failed to lock, since
    // unlocking a destroyed lock is a fatal stop.
    RecursiveLockGuard guard(*lock);
    EXPECT_FALSE(guard.locked());
}

TEST(RecursiveLockDeathTest, UnlockingAFreeLockIsAFatalStop) {
    EXPECT_EXIT(
        {
            RecursiveLock lock;
            lock.unlock();
        },
        ::testing::ExitedWithCode(kAccessViolation), "");
}

TEST(RecursiveLockDeathTest, UnlockingAfterDestructionIsAFatalStop) {
    EXPECT_EXIT(
        {
            alignas(RecursiveLock) unsigned char storage[sizeof(RecursiveLock)];
            auto* lock = new (storage) RecursiveLock;
            lock->~RecursiveLock();
            lock->unlock();
        },
        ::testing::ExitedWithCode(kAccessViolation), "");
}

TEST(RecursiveLockDeathTest, UnlockingAnotherThreadsLockIsAFatalStop) {
    // The fault happens on the second thread and must end the whole process; the wait keeps the
    // child alive until it does.
    EXPECT_EXIT(
        {
            RecursiveLock lock;
            (void)lock.lock();
            TestThread other([&] { lock.unlock(); });
            (void)other.finishedWithin(testing::kHangLimitMs);
        },
        ::testing::ExitedWithCode(kAccessViolation), "");
}

}  // namespace
}  // namespace sk
