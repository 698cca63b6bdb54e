// DeflateStream: raw deflate data (no zlib or gzip header) inflated while
// reading, or deflated while writing, through zlib.
//
// Reading: the caller gives the uncompressed size its record states, and
// the stream never yields more than that, however much the data would
// inflate to. With verifyAgainst, a stream that has produced all of its
// bytes compares their CRC-32 with the record's, data that ends before the
// size is reached fails, and so does data that would give more than the
// size; each answers kErrorFileRead, then and on every later read. Seeking
// is by inflating: a backward seek starts again from the inner stream's
// start. position is 0, as for every stream of the
// archive layer that cannot tell a position cheaply.
//
// Reading takes the compressed bytes from the inner stream 64 KiB at a
// time: fewer, longer inflate calls, each of which also copies the end of
// its output into zlib's window.
//
// Writing: every write is deflated through a 4096-byte buffer into the
// inner stream; flush makes what was written so far decodable (a sync
// flush) and close finishes the data.
//
// Answers: kErrorInvalidArgument for a missing inner at open or a null
// buffer; kErrorNotAvailable when zlib cannot start or restart;
// kErrorFileRead for damaged data, a short read without an out count and a
// failed check; kErrorFileWriteDenied for failed compression or writes;
// kErrorFileSeek when the stream cannot seek. The engine's memory and the
// buffer come from the Allocator. A stream may own its inner (made by
// makeStream): close then closes and destroys it. The destructor closes.
//
// One thread at a time.
#pragma once

#include "archive/status_stream.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace sk {

class DeflateStream final : public StatusStream {
public:
    DeflateStream() noexcept = default;
    ~DeflateStream() override;

    // Starts the engine over `inner`: compressing when `compress`, else
    // decompressing up to `uncompressedSize` bytes. A compressing stream
    // flushes once at once (a sync flush of no data). On failure the
    // stream takes nothing: an owned inner stays the caller's.
    [[nodiscard]] ErrorCode open(StatusStream* inner, bool compress, bool ownsInner, int32_t uncompressedSize = 0);
    // Compare the CRC-32 of everything inflated with `crc32` once the size
    // is reached (a decompressing stream only).
    void verifyAgainst(uint32_t crc32) noexcept {
        verify_ = true;
        expectedCrc_ = crc32;
    }

    // Finishes the data when compressing, leaves the inner right after the
    // compressed bytes consumed when it can seek, ends the engine, then
    // closes and destroys an owned inner. The first failure is answered;
    // everything is released either way.
    [[nodiscard]] ErrorCode close() override;
    bool canRead() override { return inner_ != nullptr && !compressing_ && inner_->canRead(); }
    bool canWrite() override { return inner_ != nullptr && compressing_ && inner_->canWrite(); }
    bool canSeek() override { return canRead(); }
    int32_t size() override { return compressing_ ? 0 : size_; }
    int32_t position() override { return 0; }
    [[nodiscard]] ErrorCode flush() override { return finish(/*end=*/false); }
    [[nodiscard]] ErrorCode read(void* buffer, int32_t count, int32_t* moved) override;
    [[nodiscard]] ErrorCode write(const void* buffer, int32_t count, int32_t* moved) override;
    // Within [0, size], in uncompressed bytes.
    [[nodiscard]] ErrorCode seek(int32_t offset, int32_t origin) override;

    // Uncompressed bytes produced so far.
    int32_t produced() const noexcept { return zlib_ != nullptr ? static_cast<int32_t>(zlib_->total_out) : 0; }

    // The writing side's buffer, and the piece a forward seek inflates and
    // drops at a time (on the stack).
    static constexpr int32_t kBufferSize = 4096;
    // The reading side's buffer of compressed bytes. With 4096 bytes a
    // 50 MB text entry took about 1.3 times as long as zlib's one call.
    static constexpr int32_t kReadBufferSize = 64 * 1024;

private:
    friend struct DeflateStreamLayout;
    ErrorCode finish(bool end);
    ErrorCode restart();
    ErrorCode checkAnswer() const;
    // Once the stated size is produced: whether the data ends there. Data
    // that would give more than its record states is a damaged entry.
    ErrorCode checkNothingMore();
    void release() noexcept;

    StatusStream* inner_ = nullptr;
    bool ownsInner_ = false;    // destroy the inner on close
    bool compressing_ = false;  // deflating writes, else inflating reads
    bool ended_ = false;        // the decompressor reached the end of the data
    z_stream* zlib_ = nullptr;  // the engine's record, in an Allocator block
    uint8_t* buffer_ = nullptr; // compressed data: kBufferSize written, kReadBufferSize read
    int32_t size_ = 0;          // the uncompressed size the caller gave
    bool verify_ = false;       // compare expectedCrc_ at the end
    uint32_t expectedCrc_ = 0;
    uint32_t crc_ = 0;          // CRC-32 of what was produced
};

struct DeflateStreamLayout {
    static_assert(sizeof(z_stream) == 56, "the zlib stream record is 56 bytes");
    static_assert(offsetof(DeflateStream, inner_) == 4 && offsetof(DeflateStream, ownsInner_) == 8 &&
                      offsetof(DeflateStream, compressing_) == 9 && offsetof(DeflateStream, ended_) == 10 &&
                      offsetof(DeflateStream, zlib_) == 12 && offsetof(DeflateStream, buffer_) == 16 &&
                      offsetof(DeflateStream, size_) == 20,
                  "DeflateStream: virtual table, inner, three flags, zlib record, buffer, size; the check after");
};

}  // namespace sk
