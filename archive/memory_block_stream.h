// MemoryBlockStream: a StatusStream over one block of memory, which it may
// own and grow.
//
// Three forms: growable (owns a block that starts empty and grows as it is
// written), sized (owns a zero-filled block of a given capacity) and view
// (a caller's block, never freed or grown). An owned block comes from the
// Allocator and goes back when the stream is destroyed; growing takes a
// block of a megabyte or more through tryAllocateForData
// (memory/large_block.h), so a block the address space cannot give answers
// kErrorOutOfMemory and leaves the stream as it was, where the sized
// constructor's block would stop the process. Growth for a write that does
// not fit: the largest of 256 bytes, the end of the write and twice the
// capacity.
//
// Answers (besides kStreamOk): kErrorFilePosition after close for every
// operation that needs the data; kErrorInvalidArgument for a null buffer
// or a negative count; kErrorFileRead for a short read without an out
// count; kErrorFileWriteDenied for a write to a read-only view;
// kErrorNotSupported for growing a view; kErrorOutOfMemory for growth that
// cannot be had (a write then moves nothing). A position beyond the size is
// allowed: reads there give 0 bytes, a write there leaves zeros between.
// A write may take its bytes from the stream's own data, also across growth.
//
// One thread at a time.
#pragma once

#include "archive/status_stream.h"

#include <cstddef>
#include <cstdint>

namespace sk {

class MemoryBlockStream final : public StatusStream {
public:
    // Growable: writable, owns its (not yet allocated) block.
    MemoryBlockStream() noexcept;
    // Sized: an owned zero-filled block of `capacity` bytes (none below 1);
    // the size is the capacity when `full`, else 0. Writable.
    MemoryBlockStream(int32_t capacity, bool full);
    // View: `block` (size and capacity `size`) stays the caller's and must
    // outlive the stream.
    MemoryBlockStream(void* block, int32_t size, bool writable) noexcept;
    ~MemoryBlockStream() override;

    [[nodiscard]] ErrorCode close() override;
    bool canRead() override { return !closed_; }
    bool canWrite() override { return !closed_ && writable_; }
    bool canSeek() override { return !closed_; }
    int32_t size() override { return size_; }
    int32_t position() override { return position_; }
    [[nodiscard]] ErrorCode flush() override { return kStreamOk; }
    [[nodiscard]] ErrorCode read(void* buffer, int32_t count, int32_t* moved) override;
    [[nodiscard]] ErrorCode write(const void* buffer, int32_t count, int32_t* moved) override;
    [[nodiscard]] ErrorCode seek(int32_t offset, int32_t origin) override;
    int32_t capacity() override { return capacity_; }
    // Moves the data into a new zero-filled owned block of `bytes`;
    // kErrorOutOfMemory when no such block can be had.
    [[nodiscard]] ErrorCode setCapacity(int32_t bytes) override;
    // Makes the first `bytes` of the block the data (0 <= bytes <=
    // capacity, else kErrorInvalidArgument): a reader that fills the block
    // in place then owns that many bytes. Data past the old size is what
    // the block holds (zeros in a fresh one).
    [[nodiscard]] ErrorCode setSize(int32_t bytes) noexcept;

    // The block itself (null while a growable stream is empty): readers
    // that fill it directly, such as an inflating archive reader.
    uint8_t* data() const noexcept { return block_; }
    bool ownsBlock() const noexcept { return ownsBlock_; }

private:
    friend struct MemoryBlockStreamLayout;

    bool writable_;    // writes allowed
    bool closed_;      // close was called
    bool ownsBlock_;   // the block is ours to free, and may grow
    int32_t position_;
    int32_t size_;     // bytes of valid data
    uint8_t* block_;   // capacity_ bytes, or null
    int32_t capacity_;
};

// Streams are handed between modules: the layout is shared.
struct MemoryBlockStreamLayout {
    static_assert(offsetof(MemoryBlockStream, writable_) == 4 && offsetof(MemoryBlockStream, closed_) == 5 &&
                      offsetof(MemoryBlockStream, ownsBlock_) == 6 && offsetof(MemoryBlockStream, position_) == 8 &&
                      offsetof(MemoryBlockStream, size_) == 12 && offsetof(MemoryBlockStream, block_) == 16 &&
                      offsetof(MemoryBlockStream, capacity_) == 20 && sizeof(MemoryBlockStream) == 24,
                  "MemoryBlockStream: virtual table, three flags, position, size, block, capacity");
};

}  // namespace sk
