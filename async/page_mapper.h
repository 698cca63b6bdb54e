// PageMapper: maps the pages of a fresh block for writing on a thread of
// its own, ahead of the thread that fills the block from its start.
//
// A fresh block's pages are mapped one fault at a time as they are first
// written, and under Wine each fault costs about 2 us (a 50 MB block takes
// 25-30 ms of faults, about a fifth of inflating it). Faults of two threads
// run side by side, so a filler that unpacks or copies into the block
// spends that time on its own work while the mapper stores a zero into
// each page ahead of it. The block must be zero-filled (a fresh region):
// the mapper's stores change nothing the filler can see.
//
// Hand-over: the block's bytes are claimed from its start, in order, a
// step at a time by the mapper and as far as it needs by the filler
// (claim); the mapper stores only into a step it has claimed, the filler
// writes only below what claim answered for, and claim waits at most for
// the one step the mapper may be storing into. So no byte is touched by
// both threads, and a filler that gets ahead (the mapper's thread slow to
// start, kept off a CPU, or never started) takes the pages it needs itself
// and leaves the mapper the rest.
//
// It does not own the block: the block must outlive the mapper, whose
// destruction stops and joins its thread.
//
// Threads: one owner thread calls start, claim and the destructor; the
// mapping runs on the mapper's own thread. Not inside DllMain: no thread
// starts there, and the destructor waits for it.
#pragma once

#include "threading/worker_thread.h"

#include <windows.h>

#include <cstdint>

namespace sk {

class PageMapper final : public WorkerThread {
public:
    // From this size on a block is worth a thread: starting it and joining
    // it once it has ended cost the filler about 0.4 ms under Wine
    // (CreateThread 0.24 ms, the join 0.12 ms), and a read job into a fresh
    // 1 MiB block already ran 4-9 % faster with a mapper (2 MiB: 16 %).
    static constexpr uint32_t kWorthFrom = 1u << 20;
    // The mapper claims and maps the block this many bytes at a time.
    static constexpr uint32_t kStep = 64u * 1024;

    // `block` (`size` bytes, zero-filled and not yet written) stays the
    // caller's.
    PageMapper(uint8_t* block, uint32_t size) noexcept : block_(block), size_(size) {}
    // Asks the thread to stop and waits for it.
    ~PageMapper() override;

    // start (WorkerThread's) begins mapping from the first byte nobody has
    // claimed; it answers false when no thread can be had, or on a second
    // start.
    void requestStop() noexcept override;
    void run() override;

    // Makes the first `end` bytes of the block (at most its size) the
    // caller's to write: claims what nobody has claimed below `end`, then
    // waits while the mapper still stores into a step below it.
    void claim(uint32_t end) noexcept;
    // Bytes the mapper's thread has mapped (the rest, the filler's first
    // writes map).
    uint32_t mappedAhead() const noexcept { return static_cast<uint32_t>(mappedAhead_); }

private:
    static constexpr LONG kNoStep = -1;

    uint8_t* block_;
    uint32_t size_;
    // Changed through Interlocked calls only.
    volatile LONG next_ = 0;          // the first byte nobody has claimed
    volatile LONG busyAt_ = kNoStep;  // the start of the step the mapper stores into
    volatile LONG mappedAhead_ = 0;
    volatile LONG stop_ = 0;          // set once the thread must end
};

}  // namespace sk
