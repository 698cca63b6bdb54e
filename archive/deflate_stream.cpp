#include "archive/deflate_stream.h"

#include "memory/allocator.h"

#include <algorithm>
#include <limits>

namespace sk {

namespace {

// zlib's own allocations go through the Allocator like every other block.
voidpf zlibAllocate(voidpf, uInt items, uInt size) {
    // Refuses a product that would wrap in 32 bits. For 65536 items of 65536 bytes the limit is
    // 65535 items, so Z_NULL is answered instead of a block of 0 bytes. The test for 0 guards the
    // division.
    if (size != 0 && items > std::numeric_limits<uint32_t>::max() / size)
        return Z_NULL;
    return allocate(items * size, nullptr, nullptr, /*zeroFill=*/false);
}

void zlibRelease(voidpf, voidpf block) { releaseBlock(block); }

constexpr int kWindowBits = -15;  // raw deflate: no zlib header
constexpr int kMemoryLevel = 8;

}  // namespace

DeflateStream::~DeflateStream() { (void)close(); }

ErrorCode DeflateStream::open(StatusStream* inner, bool compress, bool ownsInner, int32_t uncompressedSize) {
    (void)close();
    if (inner == nullptr)
        return kErrorInvalidArgument;
    zlib_ = static_cast<z_stream*>(allocate(sizeof(z_stream), nullptr, nullptr, /*zeroFill=*/true));
    zlib_->zalloc = zlibAllocate;
    zlib_->zfree = zlibRelease;
    const int started = compress ? deflateInit2(zlib_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemoryLevel,
                                                Z_DEFAULT_STRATEGY)
                                 : inflateInit2(zlib_, kWindowBits);
    if (started != Z_OK) {
        releaseBlock(zlib_);
        zlib_ = nullptr;
        return kErrorNotAvailable;
    }
    buffer_ = static_cast<uint8_t*>(
        allocate(compress ? kBufferSize : kReadBufferSize, nullptr, nullptr, /*zeroFill=*/false));
    inner_ = inner;
    ownsInner_ = ownsInner;
    compressing_ = compress;
    ended_ = false;
    size_ = std::max(uncompressedSize, 0);
    verify_ = false;
    crc_ = 0;
    if (compress)
        return flush();
    return kStreamOk;
}

void DeflateStream::release() noexcept {
    if (zlib_ != nullptr) {
        // zlib needs the end call that matches its init call, so compressing_ must not change
        // while zlib_ is live. open closes the old stream before it sets the flag.
        if (compressing_)
            deflateEnd(zlib_);
        else
            inflateEnd(zlib_);
        releaseBlock(zlib_);
        zlib_ = nullptr;
    }
    if (buffer_ != nullptr) {
        releaseBlock(buffer_);
        buffer_ = nullptr;
    }
}

ErrorCode DeflateStream::close() {
    if (inner_ == nullptr) {
        release();
        return kStreamOk;
    }
    // finish needs both zlib and the inner stream, and the seek below needs avail_in, so both come
    // before release. The first failure is the one answered, but the later steps still run.
    ErrorCode status = finish(/*end=*/true);
    // Leave the inner right after the compressed data, for whoever reads on.
    if (!compressing_ && zlib_ != nullptr && zlib_->avail_in > 0 && inner_->canSeek()) {
        // The inner stream was read a buffer at a time and may be ahead: with 500 bytes unused in
        // the buffer, it moves back by 500.
        const ErrorCode sought = inner_->seek(-static_cast<int32_t>(zlib_->avail_in), kSeekFromCurrent);
        if (status == kStreamOk)
            status = sought;
    }
    release();
    StatusStream* inner = inner_;
    const bool owned = ownsInner_;
    inner_ = nullptr;
    ownsInner_ = false;
    if (owned) {
        const ErrorCode closed = inner->close();
        destroyStream(inner);
        if (status == kStreamOk)
            status = closed;
    }
    return status;
}

// Compares by count and does not wait for zlib's end mark, since read stops once size_ bytes are
// out. For a size of 100, 60 bytes pass unchecked, 100 bytes compare the checksum, and data that
// ends at 80 is an error.
ErrorCode DeflateStream::checkAnswer() const {
    if (!verify_)
        return kStreamOk;
    const auto produced = static_cast<int32_t>(zlib_->total_out);
    if (produced == size_)
        return crc_ == expectedCrc_ ? kStreamOk : kErrorFileRead;
    return ended_ ? kErrorFileRead : kStreamOk;  // the data ended short of its size
}

ErrorCode DeflateStream::checkNothingMore() {
    // One byte of room: the data either ends without filling it (its end
    // marker may still be unread) or gives a byte past the size.
    uint8_t extra = 0;
    zlib_->next_out = &extra;
    zlib_->avail_out = 1;
    for (;;) {
        if (zlib_->avail_in == 0) {
            int32_t got = 0;
            if (inner_->read(buffer_, kBufferSize, &got) != kStreamOk || got <= 0)
                break;  // no more input: the data stops at its size
            zlib_->next_in = buffer_;
            zlib_->avail_in = static_cast<uInt>(std::clamp(got, 0, kBufferSize));
        }
        const int result = inflate(zlib_, Z_NO_FLUSH);
        if (zlib_->avail_out == 0) {
            ended_ = true;  // a byte more than stated: nothing more may be read
            return kErrorFileRead;
        }
        if (result == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (result == Z_BUF_ERROR)
            break;  // no progress without more data: it stops at its size
        if (result != Z_OK)
            return kErrorFileRead;
    }
    // The extra room was not used: total_out still counts to the size.
    return kStreamOk;
}

ErrorCode DeflateStream::read(void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (inner_ == nullptr)
        return kErrorFileRead;
    if (buffer == nullptr || count < 0)
        return kErrorInvalidArgument;
    if (!canRead())
        return kErrorFileRead;
    auto* out = static_cast<uint8_t*>(buffer);
    const auto produced = static_cast<int32_t>(zlib_->total_out);
    const int32_t room = std::clamp(size_ - produced, 0, count);
    zlib_->next_out = out;
    zlib_->avail_out = static_cast<uInt>(room);
    ErrorCode status = kStreamOk;
    while (zlib_->avail_out > 0 && !ended_) {
        if (zlib_->avail_in == 0) {
            int32_t got = 0;
            status = inner_->read(buffer_, kReadBufferSize, &got);
            if (status != kStreamOk)
                break;
            zlib_->next_in = buffer_;
            zlib_->avail_in = static_cast<uInt>(std::clamp(got, 0, kReadBufferSize));
        }
        Bytef* const from = zlib_->next_out;
        const int result = inflate(zlib_, Z_NO_FLUSH);
        // The checksum follows each call while its output is still in the
        // cache, not in one pass over a large read afterwards.
        crc_ = static_cast<uint32_t>(crc32(crc_, from, static_cast<uInt>(zlib_->next_out - from)));
        if (result == Z_STREAM_END) {
            ended_ = true;
        } else if (result != Z_OK) {
            status = kErrorFileRead;  // damaged data, or the inner ran dry
            break;
        }
    }
    const int32_t got = room - static_cast<int32_t>(zlib_->avail_out);
    if (moved != nullptr)
        *moved = got;
    if (status != kStreamOk)
        return status;
    if (verify_ && !ended_ && static_cast<int32_t>(zlib_->total_out) == size_)
        status = checkNothingMore();
    if (status != kStreamOk)
        return status;
    status = checkAnswer();
    if (status != kStreamOk)
        return status;
    return moved != nullptr || got == count ? kStreamOk : kErrorFileRead;
}

ErrorCode DeflateStream::write(const void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (inner_ == nullptr)
        return kErrorFileWriteDenied;
    if (buffer == nullptr || count < 0)
        return kErrorInvalidArgument;
    if (!canWrite())
        return kErrorFileWriteDenied;
    zlib_->next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    zlib_->avail_in = static_cast<uInt>(count);
    // zlib may take input without producing output yet, so `made` can be 0; those bytes come out
    // in a later write or in finish.
    while (zlib_->avail_in > 0) {
        zlib_->next_out = buffer_;
        zlib_->avail_out = kBufferSize;
        if (deflate(zlib_, Z_NO_FLUSH) != Z_OK)
            return kErrorFileWriteDenied;
        const int32_t made = kBufferSize - static_cast<int32_t>(zlib_->avail_out);
        if (made > 0 && inner_->write(buffer_, made, nullptr) != kStreamOk)
            return kErrorFileWriteDenied;
    }
    if (moved != nullptr)
        *moved = count;
    return kStreamOk;
}

ErrorCode DeflateStream::finish(bool end) {
    if (inner_ == nullptr)
        return kErrorFileWriteDenied;
    if (!compressing_ || !inner_->canWrite())
        return kStreamOk;
    // One call may not empty zlib, so it repeats. Ending runs until Z_STREAM_END, while a plain
    // flush stops at the first call that makes nothing. Z_BUF_ERROR only says that no progress was
    // possible, so it is not a failure.
    for (;;) {
        zlib_->next_out = buffer_;
        zlib_->avail_out = kBufferSize;
        const int result = deflate(zlib_, end ? Z_FINISH : Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return kErrorFileWriteDenied;
        const int32_t made = kBufferSize - static_cast<int32_t>(zlib_->avail_out);
        if (made > 0 && inner_->write(buffer_, made, nullptr) != kStreamOk)
            return kErrorFileWriteDenied;
        if (result == Z_STREAM_END || (made == 0 && (!end || result == Z_BUF_ERROR)))
            break;
    }
    return inner_->flush();
}

ErrorCode DeflateStream::restart() {
    // Position 0 of the inner stream must be the start of the compressed data, which a window over
    // the entry provides.
    ErrorCode status = inner_->seek(0, kSeekFromStart);
    if (status != kStreamOk)
        return status;
    if (inflateReset(zlib_) != Z_OK)
        return kErrorNotAvailable;
    zlib_->next_in = buffer_;
    // Drops input buffered from the old position; inflating it after the reset would corrupt the
    // output. The checksum also restarts, since it has to cover the data from byte 0.
    zlib_->avail_in = 0;
    ended_ = false;
    crc_ = 0;
    return kStreamOk;
}

ErrorCode DeflateStream::seek(int32_t offset, int32_t origin) {
    if (!canSeek())
        return kErrorFileSeek;
    const auto current = static_cast<int64_t>(zlib_->total_out);
    int64_t target = 0;
    switch (origin) {
    case kSeekFromStart: target = offset; break;
    case kSeekFromCurrent: target = current + offset; break;
    case kSeekFromEnd: target = static_cast<int64_t>(size_) + offset; break;
    default: return kErrorInvalidArgument;
    }
    target = std::clamp<int64_t>(target, 0, size_);
    // Deflate data cannot be entered midway, so going back means inflating again from the start.
    // From 5000 to 4000, restart rewinds to 0 and the loop below discards 4000 bytes.
    if (target < current) {
        const ErrorCode status = restart();
        if (status != kStreamOk)
            return status;
    }
    uint8_t discard[kBufferSize];
    while (static_cast<int64_t>(zlib_->total_out) < target) {
        const auto piece = static_cast<int32_t>(std::min<int64_t>(target - zlib_->total_out, kBufferSize));
        // Skipping goes through read so that the checksum includes the skipped bytes; reaching the
        // end by a seek therefore also runs the check.
        const ErrorCode status = read(discard, piece, nullptr);
        if (status != kStreamOk)
            return status;
    }
    return kStreamOk;
}

}  // namespace sk
