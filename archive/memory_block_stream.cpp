#include "archive/memory_block_stream.h"

#include "memory/allocator.h"
#include "memory/large_block.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sk {

namespace {

constexpr int32_t kMinimumGrowth = 256;

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

MemoryBlockStream::MemoryBlockStream() noexcept
    : writable_(true), closed_(false), ownsBlock_(true), position_(0), size_(0), block_(nullptr), capacity_(0) {}

MemoryBlockStream::MemoryBlockStream(int32_t capacity, bool full)
    : writable_(true), closed_(false), ownsBlock_(true), position_(0), size_(0), block_(nullptr), capacity_(0) {
    // Leaves an empty stream without a block; the first write of any bytes allocates one.
    if (capacity < 1)
        return;
    block_ = static_cast<uint8_t*>(allocate(static_cast<uint32_t>(capacity), nullptr, nullptr, /*zeroFill=*/true));
    capacity_ = capacity;
    size_ = full ? capacity : 0;
}

// size_ must be declared before capacity_ in the class, because capacity_ is initialised from it.
// A null block counts as size 0 whatever size was passed.
MemoryBlockStream::MemoryBlockStream(void* block, int32_t size, bool writable) noexcept
    : writable_(writable), closed_(false), ownsBlock_(false), position_(0),
      size_(block != nullptr ? std::max(size, 0) : 0), block_(static_cast<uint8_t*>(block)), capacity_(size_) {}

MemoryBlockStream::~MemoryBlockStream() {
    if (ownsBlock_ && block_ != nullptr)
        releaseBlock(block_);
}

ErrorCode MemoryBlockStream::close() {
    closed_ = true;
    return kStreamOk;
}

ErrorCode MemoryBlockStream::read(void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (closed_)
        return kErrorFilePosition;
    if (buffer == nullptr || count < 0)
        return kErrorInvalidArgument;
    // With size 10, position 12 and count 5 the minimum is -2, raised to 0.
    const int32_t n = std::max(0, std::min(count, size_ - position_));
    if (n > 0)
        std::memcpy(buffer, block_ + position_, static_cast<size_t>(n));
    position_ += n;
    if (moved != nullptr) {
        *moved = n;
        return kStreamOk;
    }
    return n == count ? kStreamOk : kErrorFileRead;
}

ErrorCode MemoryBlockStream::write(const void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (closed_)
        return kErrorFilePosition;
    if (!writable_)
        return kErrorFileWriteDenied;
    if (buffer == nullptr || count < 0)
        return kErrorInvalidArgument;
    const int64_t end = static_cast<int64_t>(position_) + count;
    if (end > std::numeric_limits<int32_t>::max())
        return kErrorFileWriteDenied;
    if (end > capacity_) {
        // A source inside the block moves with it.
        const auto* source = static_cast<const uint8_t*>(buffer);
        const bool inside = block_ != nullptr && source >= block_ && source < block_ + size_;
        const ptrdiff_t offset = inside ? source - block_ : 0;
        // At capacity 256 a write ending at 300 takes 512, one ending at 1000 takes 1000. Doubling
        // may pass the int32 range; the clamped value still covers end, which was checked above.
        const int64_t grown = std::max<int64_t>({kMinimumGrowth, end, 2 * static_cast<int64_t>(capacity_)});
        const ErrorCode status = setCapacity(clampToInt32(grown));
        if (status != kStreamOk)
            return status;
        if (inside)
            buffer = block_ + offset;
    }
    // memmove, since a source inside the block may overlap the target.
    if (count > 0)
        std::memmove(block_ + position_, buffer, static_cast<size_t>(count));
    position_ = static_cast<int32_t>(end);
    size_ = std::max(size_, position_);
    if (moved != nullptr)
        *moved = count;
    return kStreamOk;
}

ErrorCode MemoryBlockStream::seek(int32_t offset, int32_t origin) {
    if (closed_)
        return kErrorFilePosition;
    const int64_t base = origin == kSeekFromStart ? 0 : origin == kSeekFromEnd ? size_ : position_;
    // The sum is 64-bit, so it cannot overflow before the clamp. An origin other than start or end
    // counts as the current position.
    position_ = clampToInt32(base + offset);
    return kStreamOk;
}

ErrorCode MemoryBlockStream::setCapacity(int32_t bytes) {
    if (closed_)
        return kErrorFilePosition;
    if (bytes == capacity_)
        return kStreamOk;
    if (!ownsBlock_)
        return kErrorNotSupported;
    if (bytes < size_)
        return kErrorInvalidArgument;
    uint8_t* fresh = nullptr;
    if (bytes > 0) {
        fresh = static_cast<uint8_t*>(tryAllocateForData(static_cast<uint32_t>(bytes)));
        if (fresh == nullptr)
            return kErrorOutOfMemory;
        if (size_ > 0)
            std::memcpy(fresh, block_, static_cast<size_t>(size_));
    }
    if (block_ != nullptr)
        releaseBlock(block_);
    block_ = fresh;
    capacity_ = bytes;
    return kStreamOk;
}

ErrorCode MemoryBlockStream::setSize(int32_t bytes) noexcept {
    if (closed_)
        return kErrorFilePosition;
    if (bytes < 0 || bytes > capacity_)
        return kErrorInvalidArgument;
    size_ = bytes;
    return kStreamOk;
}

}  // namespace sk
