/*
 * Presents a byte range of an inner stream as a stream with its own zero, translating offsets
 * instead of keeping a position of its own. After a successful open, read and seek first confirm
 * through checkRange that the inner still stands inside the range. read also extends a running
 * CRC-32 while bytes arrive in order, and seek decides whether that run continues, restarts or is
 * dropped.
 */
#include "archive/window_stream.h"

#include <zlib.h>

#include <algorithm>

namespace sk {

WindowStream::~WindowStream() { (void)close(); }

ErrorCode WindowStream::open(StatusStream* inner, bool ownsInner, uint32_t start, uint32_t size) {
    (void)close();
    if (inner == nullptr)
        return kErrorInvalidArgument;
    if (!inner->canRead())
        return kErrorFileRead;
    if (!inner->canSeek())
        return kErrorFileSeek;
    // Summed in 64 bits because two uint32_t values could wrap. Passing the size test also proves
    // that start and end fit int32_t, so the casts below lose nothing.
    const int64_t end = static_cast<int64_t>(start) + size;
    if (inner->size() < end)
        return kErrorFileSeek;
    // An inner already inside the window keeps its place: for [100, 150), an inner at 120 gives
    // window position 20, one at 30 moves to 100 and one at 400 to 150.
    const int32_t at = inner->position();
    ErrorCode status = kStreamOk;
    if (at < static_cast<int64_t>(start))
        status = inner->seek(static_cast<int32_t>(start), kSeekFromStart);
    else if (at > end)
        status = inner->seek(static_cast<int32_t>(end), kSeekFromStart);
    if (status != kStreamOk)
        return status;
    inner_ = inner;
    ownsInner_ = ownsInner ? 1 : 0;
    verify_ = tracking_ = mismatched_ = false;
    start_ = start;
    size_ = size;
    // Needs inner_, start_ and size_ to be set. On failure the inner is forgotten again, so a
    // later close cannot destroy what the caller still owns.
    status = checkRange();
    if (status != kStreamOk) {
        inner_ = nullptr;
        ownsInner_ = 0;
    }
    return status;
}

ErrorCode WindowStream::close() {
    StatusStream* inner = inner_;
    const bool owned = ownsInner_ != 0;
    inner_ = nullptr;
    ownsInner_ = 0;
    if (inner == nullptr || !owned)
        return kStreamOk;
    const ErrorCode status = inner->close();
    destroyStream(inner);
    return status;
}

int32_t WindowStream::position() {
    return inner_ != nullptr ? static_cast<int32_t>(static_cast<int64_t>(inner_->position()) - start_) : 0;
}

ErrorCode WindowStream::checkRange() {
    const int64_t at = inner_->position();
    return at >= start_ && at <= static_cast<int64_t>(start_) + size_ ? kStreamOk : kErrorWindowOutside;
}

ErrorCode WindowStream::read(void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (inner_ == nullptr)
        return kErrorFileRead;
    if (buffer == nullptr || count < 0)
        return kErrorInvalidArgument;
    ErrorCode status = checkRange();
    if (status != kStreamOk)
        return status;
    const int32_t before = position();
    const int64_t left = static_cast<int64_t>(size_) - before;
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(count, left));
    int32_t got = 0;
    status = wanted > 0 ? inner_->read(buffer, wanted, &got) : kStreamOk;
    got = std::clamp(got, 0, wanted);
    if (moved != nullptr)
        *moved = got;
    if (status != kStreamOk)
        return status;
    // Only bytes that start exactly at checked_ extend the sum. When the last byte completes it, a
    // mismatch fails the read although the buffer is filled and moved is reported.
    if (verify_ && tracking_ && before == checked_ && got > 0) {
        crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(buffer), static_cast<uInt>(got)));
        checked_ += got;
        if (checked_ == static_cast<int32_t>(size_) && crc_ != expectedCrc_)
            mismatched_ = true;
    }
    if (mismatched_)
        return kErrorFileRead;
    return moved != nullptr || got == count ? kStreamOk : kErrorFileRead;
}

ErrorCode WindowStream::seek(int32_t offset, int32_t origin) {
    if (inner_ == nullptr)
        return kErrorFileSeek;
    const ErrorCode status = checkRange();
    if (status != kStreamOk)
        return status;
    int64_t target = 0;
    switch (origin) {
    case kSeekFromStart: target = offset; break;
    case kSeekFromCurrent: target = static_cast<int64_t>(position()) + offset; break;
    case kSeekFromEnd: target = static_cast<int64_t>(size_) + offset; break;
    default: return kErrorInvalidArgument;
    }
    target = std::clamp<int64_t>(target, 0, size_);
    // With 30 bytes checked, a seek to 30 keeps the sum, a seek to 0 restarts it and a seek to 10
    // drops it. A mismatch already found survives all three.
    if (target == 0) {
        tracking_ = true;
        crc_ = 0;
        checked_ = 0;
    } else if (target != checked_) {
        tracking_ = false;
    }
    // From the inner's start: its own current position and end are not the
    // window's, so the target is given as an absolute offset.
    return inner_->seek(static_cast<int32_t>(start_ + target), kSeekFromStart);
}

void WindowStream::verifyAgainst(uint32_t crc32) noexcept {
    verify_ = true;
    expectedCrc_ = crc32;
    mismatched_ = false;
    // Only a window still at its start can be checked from here on.
    tracking_ = inner_ != nullptr && position() == 0;
    crc_ = 0;
    checked_ = 0;
    // An empty window never has a read that moves bytes, so it is compared here; the CRC-32 of no
    // bytes is 0.
    if (tracking_ && size_ == 0 && expectedCrc_ != 0)
        mismatched_ = true;
}

}  // namespace sk
