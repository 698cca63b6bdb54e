#include "threading/recursive_lock.h"

#include "memory/stop_hook.h"

namespace sk {

RecursiveLock::~RecursiveLock() {
    ::DeleteCriticalSection(&section_);
    depth_.store(kDestroyedDepth);
    owner_.store(0);
}

bool RecursiveLock::lock() noexcept {
    if (isDestroyed())
        return false;
    ::EnterCriticalSection(&section_);
    owner_.store(::GetCurrentThreadId(), std::memory_order_relaxed);
    depth_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool RecursiveLock::tryLock() noexcept {
    if (isDestroyed() || !::TryEnterCriticalSection(&section_))
        return false;
    owner_.store(::GetCurrentThreadId(), std::memory_order_relaxed);
    depth_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void RecursiveLock::unlock() noexcept {
    const uint32_t depth = depth_.load(std::memory_order_relaxed);
    // Leaving a critical section one does not hold corrupts it for every
    // other thread; stop where the imbalance is rather than later.
    if (depth == 0 || depth == kDestroyedDepth || !heldByCaller())
        stopProcess();
    if (depth == 1)
        owner_.store(0, std::memory_order_relaxed);
    depth_.store(depth - 1, std::memory_order_relaxed);
    ::LeaveCriticalSection(&section_);
}

}  // namespace sk
