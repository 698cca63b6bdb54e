// StatusStream: the byte stream of the archive layer, whose operations
// answer status codes instead of throwing.
//
// Every operation answers kStreamOk (0) or a failure code; none throws.
// The virtual operations and their order are shared by the modules built
// on the framework, so they only ever grow at the end. The base answers
// kErrorNotSupported (or false / 0) for every operation a stream does not
// offer, so an implementation overrides only what it can do.
//
// The read and write rule of every stream of this layer: with an out count
// a call may move fewer bytes and says how many; without one, moving fewer
// than asked is a failure (kErrorFileRead for read, kErrorFileWriteDenied
// for write) after the bytes that could be moved were moved.
//
// A stream is used by one thread at a time.
#pragma once

#include "base/error_codes.h"
#include "memory/owned.h"

#include <cstdint>

namespace sk {

// Success of a status stream operation: plain 0, as the archive records
// answer, not kSuccess.
constexpr ErrorCode kStreamOk = 0;
// A feature outside the supported archive profile, or an operation a
// stream does not offer: ERROR_NOT_SUPPORTED carried as a code.
constexpr ErrorCode kErrorNotSupported = code(0x80070032);
// A window stream's underlying position lies outside its window.
constexpr ErrorCode kErrorWindowOutside = code(0x80048812);

// Seek origins.
constexpr int32_t kSeekFromStart = 0;
constexpr int32_t kSeekFromCurrent = 1;
constexpr int32_t kSeekFromEnd = 2;

class StatusStream {
public:
    // ---- virtual operations, in the shared order ----------------------------
    virtual ~StatusStream() = default;
    [[nodiscard]] virtual ErrorCode close() { return kErrorNotSupported; }
    virtual bool canRead() { return false; }
    virtual bool canWrite() { return false; }
    virtual bool canSeek() { return false; }
    // Bytes in the stream (0 when unknown or closed).
    virtual int32_t size() { return 0; }
    virtual int32_t position() { return 0; }
    [[nodiscard]] virtual ErrorCode flush() { return kErrorNotSupported; }
    // Up to `count` bytes into `buffer`; `moved` (may be null) receives how
    // many. See the read rule above.
    [[nodiscard]] virtual ErrorCode read(void* buffer, int32_t count, int32_t* moved) {
        (void)buffer, (void)count;
        if (moved != nullptr)
            *moved = 0;
        return kErrorNotSupported;
    }
    [[nodiscard]] virtual ErrorCode write(const void* buffer, int32_t count, int32_t* moved) {
        (void)buffer, (void)count;
        if (moved != nullptr)
            *moved = 0;
        return kErrorNotSupported;
    }
    // `origin` is kSeekFromStart, kSeekFromCurrent or kSeekFromEnd.
    [[nodiscard]] virtual ErrorCode seek(int32_t offset, int32_t origin) {
        (void)offset, (void)origin;
        return kErrorNotSupported;
    }
    virtual int32_t capacity() { return 0; }
    [[nodiscard]] virtual ErrorCode setCapacity(int32_t bytes) {
        (void)bytes;
        return kErrorNotSupported;
    }

protected:
    StatusStream() = default;
    StatusStream(const StatusStream&) = delete;
    StatusStream& operator=(const StatusStream&) = delete;
};

// A stream made in an Allocator block, for a wrapping stream to own.
template <typename T, typename... Args>
T* makeStream(Args&&... args) {
    return Owned<T>::make(nullptr, std::forward<Args>(args)...).release();
}

// Destroys a stream made by makeStream (null: nothing).
inline void destroyStream(StatusStream* stream) noexcept {
    Owned<StatusStream> owner;
    owner.reset(stream);
}

}  // namespace sk
