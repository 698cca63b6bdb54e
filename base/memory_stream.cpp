/*
 * Moves a cursor through the byte window [start_, end_) and keeps an attached buffer's length in
 * step with it. The constructors fix the window; afterwards only makeRoom, reached through write,
 * can move or widen it. Writing goes makeRoom, copy, coverCursor, while the reading operations
 * take what is left before they throw. The three pointers refer to the attached buffer's memory,
 * so they must be recomputed together whenever that memory is replaced.
 */
#include "base/memory_stream.h"

#include "base/exceptions.h"
#include "memory/allocator.h"

#include <algorithm>
#include <cstring>

namespace sk {

namespace {

constinit SiteTag g_streamTag("MemoryStream");

}  // namespace

// ---- construction ---------------------------------------------------------------

MemoryStream::MemoryStream(int32_t mode, int32_t size, void* buffer, int32_t tag)
    : mode_(mode), size_(0), cursor_(nullptr), end_(nullptr), start_(nullptr),
      external_(buffer != nullptr), attached_(nullptr), tag_(tag) {
    if (size < 0)
        size = 0;
    if (buffer != nullptr)
        start_ = static_cast<uint8_t*>(buffer);
    else if (size > 0)
        start_ = static_cast<uint8_t*>(allocate(static_cast<uint32_t>(size), nullptr, g_streamTag.get(), true));
    size_ = start_ != nullptr ? size : 0;
    cursor_ = start_;
    end_ = start_ + size_;
}

MemoryStream::MemoryStream(int32_t mode, const MemoryDescriptor& window, int32_t tag)
    : MemoryStream(mode, window.size, window.data, tag) {}

MemoryStream::MemoryStream(int32_t mode, ByteBuffer& buffer, int32_t tag, bool writing)
    : mode_(mode), size_(0), cursor_(nullptr), end_(nullptr), start_(nullptr), external_(false),
      attached_(&buffer), tag_(tag) {
    // With capacity 64 and length 10, a writer from the start gets 64 bytes, an appending writer
    // the 54 after the data, a reader 10 and an appending reader none. The reset comes before the
    // clamp, so kStreamStartEmpty leaves a reader nothing to read.
    if (mode == kStreamStartEmpty)
        buffer.length = 0;
    // A length set by hand beyond the memory must not widen the window.
    const int32_t length = std::clamp(buffer.length, 0, buffer.capacity);
    uint8_t* data = buffer.data;
    start_ = mode == kStreamAppend ? data + length : data;
    end_ = data + (writing ? buffer.capacity : length);
    cursor_ = start_;
    size_ = static_cast<int32_t>(end_ - start_);
}

MemoryStream::~MemoryStream() {
    if (ownsWindow())
        releaseBlock(start_);
}

// ---- virtual operations -----------------------------------------------------------

void MemoryStream::read(void* destination, int32_t n) {
    if (n <= 0)
        return;
    const int32_t available = std::min(n, remaining());
    if (available > 0) {
        // Checked only when bytes would be copied: at the window's end a null destination gives
        // kErrorStreamPastEnd instead.
        if (destination == nullptr)
            throw ProgramError(kErrorInvalidArgument);
        std::memcpy(destination, cursor_, static_cast<size_t>(available));
        cursor_ += available;
    }
    if (available < n)
        throw ProgramError(kErrorStreamPastEnd);
}

void MemoryStream::write(const void* source, int32_t n) {
    if (n <= 0)
        return;
    if (source == nullptr)
        throw ProgramError(kErrorInvalidArgument);
    // The source may be bytes of the attached buffer itself (repeating what
    // was written), whose memory growth replaces: it is found again by its
    // offset.
    const auto from = reinterpret_cast<uintptr_t>(source);
    // The old address must be taken before makeRoom. With data at 1000 and a source at 1004,
    // growth that moves the data to 5000 makes the copy read from 5004.
    const auto old = attached_ != nullptr ? reinterpret_cast<uintptr_t>(attached_->data) : 0;
    const bool inBuffer =
        old != 0 && from >= old && from - old < static_cast<uintptr_t>(attached_->capacity);
    makeRoom(n);
    const void* bytes = inBuffer ? attached_->data + (from - old) : source;
    // memmove: the source may overlap the bytes being written.
    std::memmove(cursor_, bytes, static_cast<size_t>(n));
    cursor_ += n;
    coverCursor();
}

void MemoryStream::advance(int32_t n) {
    if (n <= 0)
        return;
    // A writer does not grow here, and skipped bytes keep whatever the memory held. The length is
    // updated before the throw, so it matches a partial move.
    const int32_t available = std::min(n, remaining());
    cursor_ += available;
    if (isWriting())
        coverCursor();
    if (available < n)
        throw ProgramError(kErrorStreamPastEnd);
}

// ---- operations ------------------------------------------------------------------------

void MemoryStream::transfer(void* pointer, int32_t n) {
    if (isWriting())
        write(pointer, n);
    else
        read(pointer, n);
}

const uint8_t* MemoryStream::readPointer(int32_t n) {
    const uint8_t* at = cursor_;
    if (n <= 0)
        return at;
    const int32_t available = std::min(n, remaining());
    cursor_ += available;
    if (available < n)
        throw ProgramError(kErrorStreamPastEnd);
    return at;
}

const char* MemoryStream::readText() {
    const char* at = reinterpret_cast<const char*>(cursor_);
    const int32_t left = remaining();
    if (left > 0) {
        // With the bytes "ab", NUL, "cd", the first call returns "ab" and leaves the cursor at 3;
        // the second finds no NUL, moves to 4 and throws.
        if (const void* nul = std::memchr(cursor_, 0, static_cast<size_t>(left))) {
            cursor_ = static_cast<uint8_t*>(const_cast<void*>(nul)) + 1;
            return at;
        }
        cursor_ = end_ - 1;
    }
    throw ProgramError(kErrorStreamPastEnd);
}

void MemoryStream::writeText(const char* text) {
    if (text == nullptr)
        text = "";
    const size_t n = std::strlen(text) + 1;
    // A larger count would turn negative in the cast, and write would silently ignore it.
    if (n > static_cast<size_t>(INT32_MAX))
        throw ProgramError(kErrorStreamOutside);
    write(text, static_cast<int32_t>(n));
}

void MemoryStream::rewind() {
    // In append mode the length stays, so writing after a rewind replaces bytes without shortening
    // the buffer.
    if (attached_ != nullptr && isWriting() && mode_ != kStreamAppend)
        attached_->length = 0;
    cursor_ = start_;
    size_ = static_cast<int32_t>(end_ - start_);
}

// ---- private ---------------------------------------------------------------------------

void MemoryStream::makeRoom(int32_t n) {
    if (n <= remaining())
        return;
    // Fixed windows (the caller's or the stream's own) and readers never grow.
    if (external_ || attached_ == nullptr || !isWriting())
        throw ProgramError(kErrorStreamOutside);
    ByteBuffer& buffer = *attached_;
    const int64_t startOffset = start_ - buffer.data;
    const int64_t cursorOffset = cursor_ - buffer.data;
    // Added in 64 bits, because a cursor near 2 GB plus n would overflow int32_t before the check.
    const int64_t needed = cursorOffset + n;
    if (needed > INT32_MAX)
        throw ProgramError(kErrorStreamOutside);
    buffer.grow(static_cast<int32_t>(needed));
    // The window keeps its place in the buffer (after the old data in append
    // mode) and now reaches the new capacity.
    start_ = buffer.data + startOffset;
    cursor_ = buffer.data + cursorOffset;
    end_ = buffer.data + buffer.capacity;
    size_ = static_cast<int32_t>(end_ - start_);
}

void MemoryStream::coverCursor() noexcept {
    if (attached_ == nullptr)
        return;
    // Measured from the buffer's data, not from start_: after 10 old bytes, appending 5 gives
    // length 15 while position() is 5. The length is only ever raised here.
    const auto covered = static_cast<int32_t>(cursor_ - attached_->data);
    if (covered > attached_->length)
        attached_->length = covered;
}

}  // namespace sk
