// Reparse points seen by the directory walks: reading a point's data
// without following it, and telling links from plain directories.
//
// A directory junction or symbolic link is a name-surrogate reparse point:
// it stands for another name, and a walk that went into it would act on
// whatever it points at. The walks of this layer never go into one. A
// reparse point whose data cannot be read (Wine shows a Unix symbolic link
// this way) might be a link, so the walks treat it as one they may not
// touch. Nothing here throws; any thread.
#pragma once

#include <windows.h>

namespace sk {

// A reparse point's data, read without following the point. The buffer
// (MAXIMUM_REPARSE_DATA_BUFFER_SIZE bytes) comes from the Allocator: the
// walks recurse, and 16 KiB per frame would be too much.
class ReparseData {
public:
    explicit ReparseData(const char* path) noexcept;
    ~ReparseData();
    ReparseData(const ReparseData&) = delete;
    ReparseData& operator=(const ReparseData&) = delete;

    bool readable() const noexcept { return size_ >= sizeof(DWORD); }
    // The Win32 error that kept the data from being read.
    DWORD error() const noexcept { return error_ != 0 ? error_ : ERROR_NOT_A_REPARSE_POINT; }
    DWORD tag() const noexcept { return readable() ? *static_cast<const DWORD*>(buffer_) : 0; }
    // Junctions and symbolic links stand for another name.
    bool isLink() const noexcept { return readable() && IsReparseTagNameSurrogate(tag()); }
    const void* bytes() const noexcept { return buffer_; }
    DWORD size() const noexcept { return size_; }

private:
    void* buffer_;     // from the Allocator
    DWORD size_ = 0;   // bytes of data read; 0 when unreadable
    DWORD error_ = 0;  // why the data could not be read
};

// How a walk treats a directory entry.
enum class EntryKind {
    kFile,            // not a directory (a file link counts as a file)
    kDirectory,       // a directory to walk into
    kLink,            // a directory junction or symbolic link: the link itself only
    kUnreadableLink,  // a directory reparse point whose data cannot be read
};

// The kind of the entry at path with the system's attribute word. For
// unreadableLink, *error receives the Win32 error of the read.
EntryKind classifyEntry(const char* path, DWORD attributes, DWORD* error) noexcept;

}  // namespace sk
