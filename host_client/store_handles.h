// The directory store's read and write handles over its item files.
#pragma once

#include "host_client/item_files.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

namespace store_files {

// Where an open item came from, for setting it aside when its content turns
// out damaged.
struct ItemPlace {
    int32_t storageArea;
    std::wstring areaFolder;
    std::wstring path;
    uint32_t itemId;
};

class DirectoryReadHandle;
class DirectoryWriteHandle;

// The handles a store has opened and not yet seen closed. The list owns
// them; a handle's close asks the list to drop it, and the handle is
// destroyed outside the lock. Each handle holds the list, so the list stays
// while any of its handles is open (one never closed stays with it, as the
// interface leaves such a handle to its owner). Any thread.
class OpenHandles {
public:
    OpenHandles();
    ~OpenHandles();
    OpenHandles(const OpenHandles&) = delete;
    OpenHandles& operator=(const OpenHandles&) = delete;

    template <class Handle>
    Handle* adopt(std::unique_ptr<Handle> handle);
    // Destroys `handle`: the caller must not touch it afterwards.
    template <class Handle>
    void drop(Handle* handle) noexcept;

private:
    template <class Handle>
    std::vector<std::unique_ptr<Handle>>& listOf() noexcept;

    std::mutex mutex_;  // guards both lists
    std::vector<std::unique_ptr<DirectoryReadHandle>> reads_;
    std::vector<std::unique_ptr<DirectoryWriteHandle>> writes_;
};
using OpenHandlesPtr = std::shared_ptr<OpenHandles>;

// A read handle owned by `owner` until its closeRead.
ReadHandle* makeDirectoryReadHandle(const OpenHandlesPtr& owner, MailboxPtr mailbox, FileHandle file,
                                    const ItemHead& head, ItemPlace place);
// A write into the partial file `partialPath`, which a commit renames over
// `itemPath`; owned by `owner` until its closeWrite.
WriteHandle* makeDirectoryWriteHandle(const OpenHandlesPtr& owner, MailboxPtr mailbox, FileHandle file,
                                      std::wstring partialPath, std::wstring itemPath, uint32_t itemId);

}  // namespace store_files

}  // namespace host
