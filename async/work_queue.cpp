/*
 * Carries work from the posting thread to one worker thread, or runs it on the spot, and hands
 * answers back through a reference-counted Completion. Posting links an item at the tail of a ring
 * under the lock and then signals; the worker pops from the head until the ring is empty and
 * sleeps again. Whoever pops an item must destroy it, and the destructor joins the worker before
 * it pops the leftovers.
 */
#include "async/work_queue.h"

#include "memory/allocator.h"
#include "memory/owned.h"

#include <new>

namespace sk {

// ---- Completion ---------------------------------------------------------------------

Completion::Completion() { doneEvent_.create(/*manualReset=*/true, /*initiallySignalled=*/false); }

// takeResult nulls result_, so only an answer nobody took is destroyed here.
Completion::~Completion() {
    if (result_ != nullptr && destroyer_ != nullptr)
        destroyer_(result_);
}

Completion* Completion::create() {
    void* block = allocate(sizeof(Completion), nullptr, nullptr, /*zeroFill=*/true);
    return new (block) Completion();
}

void Completion::retain() noexcept { ::InterlockedIncrement(&references_); }

void Completion::release() noexcept {
    if (::InterlockedDecrement(&references_) != 0)
        return;
    // The object was built by placement new in an allocated block, so destructor and block release
    // are separate steps, in this order.
    this->~Completion();
    releaseBlock(this);
}

void Completion::complete(void* result, ErrorCode status, ResultDestroyer destroyer) noexcept {
    {
        ScopedLock hold(lock_);
        if (done_) {
            // A late result can reach no receiver, so it is disposed of here, with lock_ still
            // held.
            if (result != nullptr && destroyer != nullptr)
                destroyer(result);
            return;
        }
        result_ = result;
        status_ = status;
        destroyer_ = destroyer;
        done_ = true;
    }
    // A receiver polling isDone may already have released its reference, so the completing
    // thread's own must last beyond this call.
    doneEvent_.set();
}

bool Completion::wait(uint32_t timeoutMs) noexcept {
    if (isDone())
        return true;
    return doneEvent_.wait(timeoutMs) == WAIT_OBJECT_0 && isDone();
}

bool Completion::isDone() noexcept {
    ScopedLock hold(lock_);
    return done_;
}

ErrorCode Completion::status() noexcept {
    ScopedLock hold(lock_);
    return status_;
}

void* Completion::takeResult() noexcept {
    ScopedLock hold(lock_);
    void* result = result_;
    result_ = nullptr;
    return result;
}

// ---- work items -----------------------------------------------------------------------

void destroyWorkItem(WorkItem* item) noexcept {
    Owned<WorkItem> owner;
    owner.reset(item);
}

// ---- WorkQueueThread ------------------------------------------------------------------

WorkQueueThread::WorkQueueThread() : sentinel_{&sentinel_, &sentinel_, nullptr} {
    wakeEvent_.create(/*manualReset=*/false, /*initiallySignalled=*/false);
}

WorkQueueThread::~WorkQueueThread() {
    requestStop();
    (void)join(INFINITE);
    ScopedLock hold(lock_);
    while (WorkItem* item = popLocked())
        destroyWorkItem(item);
    while (spare_ != nullptr) {
        Node* next = spare_->next;
        releaseBlock(spare_);
        spare_ = next;
    }
}

// Call with lock_ held. A reused node keeps stale links, which post overwrites.
WorkQueueThread::Node* WorkQueueThread::takeNode() {
    if (spare_ != nullptr) {
        Node* node = spare_;
        spare_ = node->next;
        return node;
    }
    return static_cast<Node*>(allocate(sizeof(Node), nullptr, nullptr, /*zeroFill=*/true));
}

// Call with lock_ held. The sentinel closes the ring, so unlinking needs no end cases: with one
// item queued, both writes point the sentinel back at itself, which is the empty state.
WorkItem* WorkQueueThread::popLocked() noexcept {
    Node* head = sentinel_.next;
    if (head == &sentinel_)
        return nullptr;
    head->previous->next = head->next;
    head->next->previous = head->previous;
    WorkItem* item = head->item;
    head->item = nullptr;
    head->next = spare_;
    spare_ = head;
    --queued_;
    return item;
}

void WorkQueueThread::post(WorkItem* item) {
    if (item == nullptr)
        return;
    {
        ScopedLock hold(lock_);
        Node* node = takeNode();
        node->item = item;
        node->next = &sentinel_;
        node->previous = sentinel_.previous;
        sentinel_.previous->next = node;
        sentinel_.previous = node;
        ++queued_;
    }
    wakeEvent_.set();
}

void WorkQueueThread::requestStop() noexcept {
    {
        ScopedLock hold(lock_);
        stop_ = 1;
    }
    wakeEvent_.set();
}

int32_t WorkQueueThread::queuedCount() noexcept {
    ScopedLock hold(lock_);
    return queued_;
}

void WorkQueueThread::run() {
    for (;;) {
        wakeEvent_.wait(INFINITE);
        // One signal may stand for several posts: drain the whole queue.
        for (;;) {
            WorkItem* item = nullptr;
            {
                ScopedLock hold(lock_);
                // Tested before popping, so a stop leaves the remaining items queued for the
                // destructor.
                if (stop_ != 0)
                    return;
                item = popLocked();
            }
            if (item == nullptr)
                break;
            // The lock is not held while the item runs, so it may post.
            try {
                item->execute();
            } catch (...) {
                // The item has already left the queue, so nothing else would destroy it.
                destroyWorkItem(item);
                throw;  // the thread frame reports it
            }
            destroyWorkItem(item);
        }
    }
}

// ---- InlineExecutor -------------------------------------------------------------------

void InlineExecutor::post(WorkItem* item) {
    if (item == nullptr)
        return;
    try {
        // An item that posts here runs the new item nested, before its own execute returns.
        item->execute();
    } catch (...) {
        destroyWorkItem(item);
        throw;
    }
    destroyWorkItem(item);
}

}  // namespace sk
