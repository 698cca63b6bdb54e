// A recursive lock that knows its depth and owner, and a scoped guard for it.
//
// RecursiveLock wraps a critical section with the count of times its owner
// has entered it and the owner's thread id, so that an unbalanced or foreign
// unlock is caught instead of silently corrupting the section: unlocking
// while the depth is 0, after destruction, or from a thread that does not
// hold the lock is a fatal stop. Destruction leaves kDestroyedDepth in the
// depth word so that a late use is recognisable; lock() on a destroyed lock
// answers false and enters nothing.
//
// Threads: any thread may lock; only the owner unlocks. Not copyable or
// movable (the system keeps pointers into the critical section).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace sk {

class RecursiveLock {
public:
    static constexpr uint32_t kDestroyedDepth = 0xFEEEFEEE;

    RecursiveLock() noexcept { ::InitializeCriticalSection(&section_); }
    ~RecursiveLock();

    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    // Number of times the owner holds the lock (kDestroyedDepth once
    // destroyed). Exact only on the owning thread.
    uint32_t depth() const noexcept { return depth_.load(std::memory_order_relaxed); }
    // Thread id of the owner, 0 while free.
    uint32_t owner() const noexcept { return owner_.load(std::memory_order_relaxed); }
    bool isDestroyed() const noexcept { return depth() == kDestroyedDepth; }
    bool heldByCaller() const noexcept { return owner() == ::GetCurrentThreadId(); }

    // Enters the lock (waiting without limit); false, and nothing entered,
    // when the lock has been destroyed.
    bool lock() noexcept;
    // Enters when that needs no wait; false when another thread holds it or
    // the lock has been destroyed.
    bool tryLock() noexcept;
    // Leaves the lock once. Fatal stop when the caller does not hold it.
    void unlock() noexcept;

private:
    CRITICAL_SECTION section_;          // the lock itself
    std::atomic<uint32_t> depth_{0};    // entries by the owner; kDestroyedDepth after destruction
    std::atomic<uint32_t> owner_{0};    // owner's thread id, 0 while free
};
static_assert(sizeof(RecursiveLock) == 32, "critical section, depth and owner words");

// Asks RecursiveLockGuard to take the lock only when that needs no wait.
struct TryLockTag {};
inline constexpr TryLockTag kTryLock{};

// Holds a RecursiveLock for a scope; `locked()` is false when the lock was
// destroyed and nothing is held, or, taken with kTryLock, when another
// thread holds it.
class RecursiveLockGuard {
public:
    explicit RecursiveLockGuard(RecursiveLock& lock) noexcept
        : lock_(&lock), locked_(lock.lock()) {}
    RecursiveLockGuard(RecursiveLock& lock, TryLockTag) noexcept
        : lock_(&lock), locked_(lock.tryLock()) {}
    ~RecursiveLockGuard() {
        if (locked_)
            lock_->unlock();
    }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

    bool locked() const noexcept { return locked_; }

private:
    RecursiveLock* lock_;
    bool locked_;
};

}  // namespace sk
