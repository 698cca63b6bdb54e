// ByteBuffer: a growable run of bytes from the Allocator, the record that
// entry contents and in-memory attachments travel in.
//
// A plain record with a fixed layout (the entry store hands it between the
// host and the framework): `data` points at `capacity` bytes from the
// Allocator, of which the first `length` are in use. The buffer owns
// `data` and releases it on destruction; anyone who puts memory into
// `data` by hand must take it from the Allocator too. Growth follows one
// rule (grow), used by the memory streams that write into the buffer.
//
// Not thread-safe: one thread at a time uses a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sk {

struct ByteBuffer {
    uint8_t* data = nullptr;  // `capacity` bytes from the Allocator, or null
    int32_t reserved = 0;     // a word for the owner (the entry store's chunk limit)
    int32_t length = 0;       // bytes in use
    int32_t capacity = 0;     // bytes allocated

    ByteBuffer() noexcept = default;
    // `initialCapacity` zero-filled bytes (none for values below 1).
    explicit ByteBuffer(int32_t initialCapacity);
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Makes capacity at least `neededSize`: nothing when it already is.
    // Otherwise the step is the current capacity (doubling), or for an
    // empty buffer length / 8 held to 4..1024 and raised to at least 32;
    // the new capacity is the larger of neededSize and capacity + step.
    // The first `length` bytes move to the new memory. Exhausted memory
    // ends in the Allocator's out-of-memory stop.
    void grow(int32_t neededSize);
    // Releases the memory; data null, length and capacity 0.
    void release() noexcept;
};
static_assert(std::is_standard_layout_v<ByteBuffer>, "ByteBuffer is a shared record");
static_assert(offsetof(ByteBuffer, data) == 0 && offsetof(ByteBuffer, reserved) == 4 &&
                  offsetof(ByteBuffer, length) == 8 && offsetof(ByteBuffer, capacity) == 12 &&
                  sizeof(ByteBuffer) == 16,
              "ByteBuffer fields are data, a reserved word, length, capacity");

}  // namespace sk
