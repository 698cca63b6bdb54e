#include "fs/reparse_point.h"

#include "memory/allocator.h"
#include "win/win32_handles.h"

#include <winioctl.h>

namespace sk {

namespace {
constinit SiteTag g_reparseTag("ReparseData");
}  // namespace

ReparseData::ReparseData(const char* path) noexcept {
    buffer_ = allocate(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, nullptr, g_reparseTag.get(), false);
    // Access 0 asks for no read or write right; the backup flag is required to open a directory at
    // all, and the reparse flag opens the point itself instead of its target.
    const ScopedHandle handle(::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    if (!handle.valid()) {
        error_ = ::GetLastError();
        return;
    }
    if (!::DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer_, MAXIMUM_REPARSE_DATA_BUFFER_SIZE,
                           &size_, nullptr)) {
        error_ = ::GetLastError();
        // readable() judges by size alone, so a failed call must not leave a count behind.
        size_ = 0;
    }
}

ReparseData::~ReparseData() { releaseBlock(buffer_); }

EntryKind classifyEntry(const char* path, DWORD attributes, DWORD* error) noexcept {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return EntryKind::kFile;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return EntryKind::kDirectory;
    const ReparseData data(path);
    if (!data.readable()) {
        *error = data.error();
        return EntryKind::kUnreadableLink;
    }
    return data.isLink() ? EntryKind::kLink : EntryKind::kDirectory;
}

}  // namespace sk
