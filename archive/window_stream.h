// WindowStream: a byte range of another stream, read as a stream of its
// own (an archive entry's data inside the archive).
//
// Positions and sizes are the window's: 0 is the range's first byte.
// Before every read and seek the inner stream must stand inside the range
// (kErrorWindowOutside otherwise: someone else moved it). Reads stop at
// the window's end; writes are not offered (kErrorNotSupported). A window
// may own its inner stream (made by makeStream): closing it then closes
// and destroys the inner. The destructor closes.
//
// One thread at a time, and nobody else moves the inner stream while the
// window reads.
#pragma once

#include "archive/status_stream.h"

#include <cstddef>
#include <cstdint>

namespace sk {

class WindowStream final : public StatusStream {
public:
    WindowStream() noexcept = default;
    ~WindowStream() override;

    // The window [start, start + size) of `inner`, which is moved into it.
    // kErrorInvalidArgument without inner; kErrorFileRead when it cannot
    // read; kErrorFileSeek when it cannot seek or is shorter than the
    // window. On failure the window takes nothing: an owned inner stays the
    // caller's to destroy.
    [[nodiscard]] ErrorCode open(StatusStream* inner, bool ownsInner, uint32_t start, uint32_t size);

    // Closes and destroys an owned inner (its close failure is answered)
    // and forgets the inner.
    [[nodiscard]] ErrorCode close() override;
    bool canRead() override { return inner_ != nullptr && inner_->canRead(); }
    bool canWrite() override { return inner_ != nullptr && inner_->canWrite(); }
    bool canSeek() override { return inner_ != nullptr && inner_->canSeek(); }
    int32_t size() override { return static_cast<int32_t>(size_); }
    int32_t position() override;
    [[nodiscard]] ErrorCode flush() override { return inner_ != nullptr ? inner_->flush() : kErrorFileRead; }
    [[nodiscard]] ErrorCode read(void* buffer, int32_t count, int32_t* moved) override;
    // The target is clamped to [0, size]; an unknown origin answers
    // kErrorInvalidArgument.
    [[nodiscard]] ErrorCode seek(int32_t offset, int32_t origin) override;

    // Compare the CRC-32 of the window's bytes with `crc32` once they have
    // all been read in order from the start (a stored entry's check): a
    // mismatch answers kErrorFileRead then and on every later read. A seek
    // anywhere but the start or the end of what was checked so far turns
    // the check off until the window is read from its start again.
    void verifyAgainst(uint32_t crc32) noexcept;

private:
    friend struct WindowStreamLayout;
    ErrorCode checkRange();

    StatusStream* inner_ = nullptr;
    int32_t ownsInner_ = 0;  // destroy the inner on close
    uint32_t start_ = 0;     // offset of the window in the inner
    uint32_t size_ = 0;
    bool verify_ = false;    // verifyAgainst was called
    bool tracking_ = false;  // crc_ covers bytes [0, checked_)
    bool mismatched_ = false;
    uint32_t expectedCrc_ = 0;
    uint32_t crc_ = 0;
    int32_t checked_ = 0;
};

struct WindowStreamLayout {
    static_assert(offsetof(WindowStream, inner_) == 4 && offsetof(WindowStream, ownsInner_) == 8 &&
                      offsetof(WindowStream, start_) == 12 && offsetof(WindowStream, size_) == 16 &&
                      offsetof(WindowStream, verify_) == 20,
                  "WindowStream: virtual table, inner, owns-inner flag, start, size; the check after");
};

}  // namespace sk
