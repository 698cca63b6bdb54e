// The directory store's read and write handles over its item files.
#pragma once

#include "host_client/item_files.h"

#include <string>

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

// The handles free themselves on close (closeRead, closeWrite).
ReadHandle* makeDirectoryReadHandle(MailboxPtr mailbox, FileHandle file, const ItemHead& head, ItemPlace place);
// A write into the partial file `partialPath`, which a commit renames over `itemPath`.
WriteHandle* makeDirectoryWriteHandle(MailboxPtr mailbox, FileHandle file, std::wstring partialPath,
                                      std::wstring itemPath, uint32_t itemId);

}  // namespace store_files

}  // namespace host
