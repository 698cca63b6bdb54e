// Stream: the abstract byte stream of the file-system layer.
//
// A stream answers what it can do (read, write, seek), reads and writes
// bytes at its position, seeks, and gives and sets its length. On top of
// those the base class provides single bytes, skipping, and cutting bytes
// out of the middle of the stream. Failures throw the typed errors of
// file_errors.h: NotSupportedError when the stream lacks a capability,
// ArgumentNullError and ArgumentRangeError for bad arguments,
// EndOfStreamError when fewer bytes arrive than required, and the errors of
// the implementation.
//
// Positions and seek offsets are 32-bit; lengths are 64-bit.
//
// Streams are created through the Allocator (operator new below), so an
// owner releases one with delete (or a unique_ptr). A stream is used by one
// thread at a time; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sk {

// Where a seek offset counts from.
enum class SeekOrigin : int32_t { kBegin = 0, kCurrent = 1, kEnd = 2 };

class Stream {
public:
    Stream() noexcept = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // ---- virtual operations, in their fixed order ----------------------------------
    virtual ~Stream();
    // Releases what the stream holds; after it only the capability queries
    // answer, and they answer false for read and write.
    virtual void close() = 0;
    virtual bool canRead() const noexcept = 0;
    virtual bool canWrite() const noexcept = 0;
    virtual bool canSeek() const noexcept = 0;
    virtual uint64_t length() = 0;
    virtual uint32_t position() = 0;
    // Cuts count bytes out at the position, moving the rest of the stream
    // down. Nothing for 0. Throws ArgumentRangeError for a negative count
    // and when the cut would not leave at least one byte after it (position
    // + count >= length); NotSupportedError unless the stream can read, seek
    // and write (tested in that order); EndOfStreamError when the stream
    // delivers fewer bytes than its length promised. Afterwards the stream
    // ends after the moved bytes and the position is at that end. Works in
    // chunks of at most kRemoveChunkSize bytes from the Allocator.
    virtual void removeBytes(int32_t count);
    // Reads up to count bytes at the position; answers how many (0 at the
    // end).
    virtual int32_t read(void* buffer, int32_t count) = 0;
    // Writes count bytes at the position; answers how many.
    virtual int32_t write(const void* buffer, int32_t count) = 0;
    // Moves the position; answers the new one.
    virtual uint32_t seek(int32_t offset, SeekOrigin origin) = 0;
    virtual void setLength(uint32_t length) = 0;

    // ---- built on the virtual operations ----------------------------------------------
    // The next byte (0-255), or -1 when nothing was read.
    int32_t readByte();
    void writeByte(uint8_t value);
    // Moves count bytes on: a seek when the stream can seek, otherwise
    // reads discarded in chunks of at most kSkipChunkSize bytes. Throws
    // ArgumentRangeError for a negative count and EndOfStreamError when a
    // chunk brings fewer bytes than asked.
    void skip(int32_t count);

    static constexpr int32_t kSkipChunkSize = 4096;
    static constexpr int32_t kRemoveChunkSize = 0x40000;

    // Streams live in memory from the Allocator.
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;
};

}  // namespace sk
