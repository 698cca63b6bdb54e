/*
 * Keeps one owned block of bytes and the fields that describe it. Moves and release leave null
 * data with length and capacity 0, the empty state. Growth allocates a larger block, copies the
 * bytes in use and releases the old one, so pointers into data do not survive it.
 */
#include "base/byte_buffer.h"

#include "memory/allocator.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sk {

namespace {

constinit SiteTag g_bufferTag("ByteBuffer");

uint8_t* allocateBytes(int32_t n) {
    return static_cast<uint8_t*>(allocate(static_cast<uint32_t>(n), nullptr, g_bufferTag.get(), true));
}

}  // namespace

ByteBuffer::ByteBuffer(int32_t initialCapacity) {
    if (initialCapacity > 0) {
        data = allocateBytes(initialCapacity);
        capacity = initialCapacity;
    }
}

ByteBuffer::~ByteBuffer() { release(); }

// The source ends up empty but keeps its reserved word, which is copied rather than cleared.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      reserved(other.reserved),
      length(std::exchange(other.length, 0)),
      capacity(std::exchange(other.capacity, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // On self-assignment, release would free the very block about to be taken.
    if (this != &other) {
        release();
        data = std::exchange(other.data, nullptr);
        reserved = other.reserved;
        length = std::exchange(other.length, 0);
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

void ByteBuffer::grow(int32_t neededSize) {
    if (neededSize <= capacity)
        return;
    // From an empty buffer grow(10) gives 32 and grow(100) gives 100; from capacity 32, grow(33)
    // gives 64.
    int64_t step = capacity;
    if (step == 0)
        step = std::max<int64_t>(std::clamp<int64_t>(length / 8, 4, 1024), 32);
    // Doubling a buffer past 1 GiB would overflow the int32 fields; the
    // needed size itself always fits.
    const int64_t grown = std::min<int64_t>(static_cast<int64_t>(capacity) + step, INT32_MAX);
    const auto newCapacity = static_cast<int32_t>(std::max<int64_t>(neededSize, grown));
    uint8_t* fresh = allocateBytes(newCapacity);
    // A length beyond the capacity (set by hand) must not read past the old
    // memory.
    const int32_t kept = std::clamp(length, 0, capacity);
    if (kept > 0)
        std::memcpy(fresh, data, static_cast<size_t>(kept));
    releaseBlock(data);
    data = fresh;
    capacity = newCapacity;
}

void ByteBuffer::release() noexcept {
    if (data != nullptr)
        releaseBlock(data);
    // With data null, a second release, such as the destructor's, does nothing. The reserved word
    // stays as it was.
    data = nullptr;
    length = 0;
    capacity = 0;
}

}  // namespace sk
