// Memory streams: a cursor moving through a window of memory, for reading
// and writing byte data.
//
// A stream works over its own fixed buffer, over a caller's buffer
// (`external`: never freed or grown) or over an attached ByteBuffer that a
// writer grows as it writes. MemoryReader and MemoryWriter are the two
// kinds; transfer reads or writes by the kind, so one serialising routine
// serves saving and loading.
//
// Errors are ProgramError with empty texts: reading or skipping past the
// end of the window throws kErrorStreamPastEnd (0x80048005) after taking
// what there was; writing where the window cannot grow throws
// kErrorStreamOutside (0x80048004) before writing anything; a null pointer
// with a positive count throws kErrorInvalidArgument. A stream never reads
// or writes outside its window. Negative counts do nothing.
//
// Not thread-safe; an attached buffer must not be changed by anyone else
// while a stream is attached to it.
#pragma once

#include "base/byte_buffer.h"

#include <cstddef>
#include <cstdint>

namespace sk {

// Stream modes.
constexpr int32_t kStreamFromStart = 0;   // start at the beginning (any value but 1 and 2)
constexpr int32_t kStreamStartEmpty = 1;  // an attached buffer's length is reset first
constexpr int32_t kStreamAppend = 2;      // start after an attached buffer's data

// A window given as one record.
struct MemoryDescriptor {
    void* data;
    int32_t size;
};

class MemoryStream {
public:
    // ---- virtual operations, in the order modules rely on --------------------
    // Frees an own buffer; never an external or attached one.
    virtual ~MemoryStream();
    // Copies min(n, bytes left) to `destination` and moves on; throws
    // kErrorStreamPastEnd when fewer than n bytes were left.
    virtual void read(void* destination, int32_t n);
    // Makes room for n bytes (an attached writer grows its buffer), copies
    // them and moves on; an attached buffer's length covers what was written.
    // The source may lie in the window itself, also across growth.
    virtual void write(const void* source, int32_t n);
    // Moves by min(n, bytes left); a writer counts the bytes into an
    // attached buffer's length. Throws kErrorStreamPastEnd when fewer than
    // n were left.
    virtual void advance(int32_t n);
    virtual bool isWriting() const noexcept = 0;

    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // ---- queries -------------------------------------------------------------
    int32_t mode() const noexcept { return mode_; }
    // Bytes in the window.
    int32_t size() const noexcept { return size_; }
    int32_t position() const noexcept { return static_cast<int32_t>(cursor_ - start_); }
    int32_t remaining() const noexcept { return static_cast<int32_t>(end_ - cursor_); }
    const uint8_t* start() const noexcept { return start_; }
    const uint8_t* cursor() const noexcept { return cursor_; }
    bool isExternal() const noexcept { return external_; }
    ByteBuffer* attached() const noexcept { return attached_; }
    int32_t tag() const noexcept { return tag_; }
    void setTag(int32_t tag) noexcept { tag_ = tag; }

    // ---- operations ------------------------------------------------------------
    // write for writers, read for readers.
    void transfer(void* pointer, int32_t n);
    // The cursor, then moves by min(n, bytes left); throws
    // kErrorStreamPastEnd when fewer than n were left.
    const uint8_t* readPointer(int32_t n);
    // The cursor, then moves past the next NUL in the window. Without one
    // the cursor stops on the window's last byte and kErrorStreamPastEnd is
    // thrown.
    const char* readText();
    // The text and its NUL; a null text writes a single NUL.
    void writeText(const char* text);
    // Back to the window's start; an attached writer not in append mode
    // empties its buffer (length 0).
    void rewind();

protected:
    // A null buffer with size > 0: the stream allocates and owns `size`
    // zero-filled bytes. A given buffer is used as it is (external).
    MemoryStream(int32_t mode, int32_t size, void* buffer, int32_t tag);
    MemoryStream(int32_t mode, const MemoryDescriptor& window, int32_t tag);
    // Attaches: the window is the buffer's capacity for writers and its
    // length for readers; in append mode it starts after the buffer's data.
    MemoryStream(int32_t mode, ByteBuffer& buffer, int32_t tag, bool writing);

private:
    friend struct MemoryStreamLayout;
    void makeRoom(int32_t n);
    // An attached buffer's length covers everything up to the cursor.
    void coverCursor() noexcept;
    bool ownsWindow() const noexcept { return !external_ && attached_ == nullptr && start_ != nullptr; }

    int32_t mode_;          // kStreamFromStart, kStreamStartEmpty or kStreamAppend
    int32_t size_;          // end_ - start_
    uint8_t* cursor_;       // next byte to read or write
    uint8_t* end_;          // start_ + size_
    uint8_t* start_;        // first byte of the window
    bool external_;         // the caller's window: never freed or grown
    ByteBuffer* attached_;  // the growable buffer behind the window, or null
    int32_t tag_;           // kept for the owner
};

class MemoryReader final : public MemoryStream {
public:
    MemoryReader(int32_t mode, int32_t size, void* buffer, int32_t tag = 0)
        : MemoryStream(mode, size, buffer, tag) {}
    MemoryReader(int32_t mode, const MemoryDescriptor& window, int32_t tag = 0)
        : MemoryStream(mode, window, tag) {}
    MemoryReader(int32_t mode, ByteBuffer& buffer, int32_t tag = 0)
        : MemoryStream(mode, buffer, tag, /*writing=*/false) {}
    bool isWriting() const noexcept override { return false; }
};

class MemoryWriter final : public MemoryStream {
public:
    MemoryWriter(int32_t mode, int32_t size, void* buffer, int32_t tag = 0)
        : MemoryStream(mode, size, buffer, tag) {}
    MemoryWriter(int32_t mode, const MemoryDescriptor& window, int32_t tag = 0)
        : MemoryStream(mode, window, tag) {}
    MemoryWriter(int32_t mode, ByteBuffer& buffer, int32_t tag = 0)
        : MemoryStream(mode, buffer, tag, /*writing=*/true) {}
    bool isWriting() const noexcept override { return true; }
};

// Streams are handed between modules: the layout is shared.
struct MemoryStreamLayout {
    static_assert(offsetof(MemoryStream, mode_) == 4, "mode follows the virtual table pointer");
    static_assert(offsetof(MemoryStream, size_) == 8 && offsetof(MemoryStream, cursor_) == 12 &&
                      offsetof(MemoryStream, end_) == 16 && offsetof(MemoryStream, start_) == 20 &&
                      offsetof(MemoryStream, external_) == 24 && offsetof(MemoryStream, attached_) == 28 &&
                      offsetof(MemoryStream, tag_) == 32,
                  "MemoryStream fields are in the shared order");
    static_assert(sizeof(MemoryStream) == 36 && sizeof(MemoryReader) == 36 && sizeof(MemoryWriter) == 36,
                  "readers and writers add no fields");
};

}  // namespace sk
