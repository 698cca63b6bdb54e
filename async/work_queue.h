// Asynchronous work: the Completion a caller waits on, the WorkItem that
// does the work, and the two Executors that run items: the WorkQueueThread
// (one after another on its own thread, in posting order) and the
// InlineExecutor (at once, on the posting thread).
//
// Code that produces work does not know which executor it was given, so
// the same code serves background loading and plain start-up loading. It
// builds on the WorkerThread of threading/; the archive source and the
// message catalogue post their loading to it.
//
// Threads: post may be called from any thread, also from inside an item.
// A Completion is completed by the thread that ran the work and read by
// any thread that holds a reference.
#pragma once

#include "base/error_codes.h"
#include "memory/owned.h"
#include "threading/worker_thread.h"
#include "win/critical_section.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// The status of a Completion whose work has not finished.
constexpr ErrorCode kStatusPending = ERROR_IO_PENDING;

// The answer of work that may take time: a result, a status, a done event.
//
// Made by `create` with one reference, for the receiver; the work takes a
// second one (`retain`) and gives it back after `complete`. `release`
// gives back one reference: whichever comes last frees the completion (its
// event, its lock, its memory) and destroys a result nobody took, so a
// receiver may let go at any time, even before the work has run, and
// nothing leaks or is touched after it is freed.
class Completion {
public:
    // Releases a result nobody took with this function.
    using ResultDestroyer = void (*)(void* result);

    // Pending: status kStatusPending, event unsignalled, one reference.
    static Completion* create();
    void retain() noexcept;
    void release() noexcept;

    // Stores result and status and sets the done event, once; a second
    // call is ignored (the first answer stands and its result stays).
    // `destroyer` (may be null) disposes of the result if nobody takes it.
    void complete(void* result, ErrorCode status, ResultDestroyer destroyer = nullptr) noexcept;

    // Waits up to `timeoutMs` (INFINITE: no limit) for completion; true once
    // complete.
    bool wait(uint32_t timeoutMs) noexcept;
    bool isDone() noexcept;
    // kStatusPending until complete, then the work's status.
    ErrorCode status() noexcept;
    // The result, which the caller now owns (null before completion, or
    // when the work gave none); later calls answer null.
    void* takeResult() noexcept;
    HANDLE doneEvent() const noexcept { return doneEvent_.get(); }

private:
    friend struct CompletionLayout;
    Completion();
    ~Completion();

    CriticalSection lock_;        // guards done_, result_, status_, destroyer_
    EventHandle doneEvent_;       // manual-reset, set once by complete
    bool done_ = false;
    void* result_ = nullptr;      // owned until taken
    ErrorCode status_ = kStatusPending;
    ResultDestroyer destroyer_ = nullptr;
    volatile LONG references_ = 1;
};

struct CompletionLayout {
    static_assert(sizeof(CriticalSection) == sizeof(CRITICAL_SECTION), "the lock is the critical section itself");
    static_assert(offsetof(Completion, lock_) == 0 && offsetof(Completion, doneEvent_) == 24 &&
                      offsetof(Completion, done_) == 28 && offsetof(Completion, result_) == 32 &&
                      offsetof(Completion, status_) == 36,
                  "Completion: lock, done event, done flag, result, status; the release fields after");
};

// A piece of work. Made in an Allocator block (makeWorkItem); once posted,
// its executor owns it and destroys it (destroyWorkItem) right after
// execute returns, or unrun when the executor stops first.
class WorkItem {
public:
    virtual ~WorkItem() = default;
    virtual void execute() = 0;

protected:
    WorkItem() = default;
    WorkItem(const WorkItem&) = delete;
    WorkItem& operator=(const WorkItem&) = delete;
};

template <typename T, typename... Args>
T* makeWorkItem(Args&&... args) {
    return Owned<T>::make(nullptr, std::forward<Args>(args)...).release();
}
// Destroys an item made by makeWorkItem and releases its block (null:
// nothing).
void destroyWorkItem(WorkItem* item) noexcept;

// Runs work items. Its virtual operations are the WorkerThread's four,
// then post.
class Executor : public WorkerThread {
public:
    // Takes ownership of `item` (null is ignored) and runs it, now or later.
    virtual void post(WorkItem* item) = 0;
};

// A thread that runs posted items one at a time in posting order. Start it
// with `start`; items posted before run once it starts. Destruction stops
// the thread, waits for it, and destroys the items still queued without
// running them; items posted after that are destroyed unrun too.
class WorkQueueThread : public Executor {
public:
    WorkQueueThread();
    ~WorkQueueThread() override;

    void post(WorkItem* item) override;
    // Sets the stop flag and wakes the thread: it ends before the next item.
    void requestStop() noexcept override;
    void run() override;

    // Items waiting (not counting one that runs).
    int32_t queuedCount() noexcept;

private:
    struct Node {
        Node* next;
        Node* previous;
        WorkItem* item;
    };
    Node* takeNode();
    WorkItem* popLocked() noexcept;

    volatile LONG stop_ = 0;  // set once the thread must end
    CriticalSection lock_;    // guards stop_, the queue and the spare nodes
    EventHandle wakeEvent_;   // auto-reset: one signal may stand for several posts
    Node sentinel_;           // the queue: sentinel_.next is the head
    Node* spare_ = nullptr;   // popped nodes, kept for reuse until destruction
    int32_t queued_ = 0;
};

// An executor that runs each item at once, on the posting thread; its
// thread is never started.
class InlineExecutor final : public WorkQueueThread {
public:
    void post(WorkItem* item) override;
};

}  // namespace sk
