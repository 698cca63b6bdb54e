// The directory store's item files (layout in item_file.h): the file calls,
// names and paths, reading an item's head, and setting a damaged file
// aside. Shared by the store (directory_store.cpp) and its read and write
// handles (store_handles.cpp); not part of the library's interface.
#pragma once

#include "host_client/backend.h"
#include "host_client/item_file.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

namespace store_files {

// A file's handle: closes once, keeping the caller's last error.
using FileHandle = sk::ScopedHandle;

// What reading an item file's footer and name found.
enum class HeadState {
    kIntact,
    kDamaged,      // not an intact item of this id: it is set aside
    kUnreadable,   // the system could not read it: left where it is
    kNewerFormat,  // a format version this library does not know: left where it is
};

struct ItemHead {
    HeadState state = HeadState::kDamaged;
    std::wstring problem;  // what is wrong, for the notice, unless intact
    uint32_t version = 0;
    uint32_t contentCrc = 0;
    ItemRecord record;
};

// Whether commits are durable (setDurableCommits).
extern std::atomic<bool> g_durableCommits;

bool writeAll(HANDLE file, const void* data, uint32_t size);
// Renames the partial file over the item (retrying while the item is open).
bool replaceItem(HANDLE partial, const std::wstring& from, const std::wstring& to, bool durable);
// Reads up to `size` bytes at `offset` into `out` and answers how many
// arrived before the end of the file or an error.
uint32_t readSome(HANDLE file, uint64_t offset, void* out, uint32_t size);
// Reads exactly `size` bytes at `offset`, or fails.
bool readAt(HANDLE file, uint64_t offset, void* out, uint32_t size);
// The system's text for an error, without the line break it ends with.
std::wstring systemText(DWORD error);

// A decimal number without sign or leading zeros, at most `max`.
bool parseDecimal(std::wstring_view text, uint32_t max, uint32_t& out);
// Whether `name` ends in `suffix`, ignoring ASCII case as the file system does.
bool endsWithSuffix(std::wstring_view name, std::wstring_view suffix);
// The item id of a file name "<id>.item", or 0 when it is no item's name.
uint32_t itemIdOfFileName(std::wstring_view name);
std::wstring areaFolder(const std::wstring& root, int32_t storageArea);
std::wstring itemPath(const std::wstring& folder, uint32_t itemId);
// Creates the folder and any missing parents.
bool ensureFolder(const std::wstring& path);
std::wstring damagedFolderOf(const std::wstring& areaFolder);

// Reads and checks an item file's footer and name; the content is checked
// by the reader that reaches its end.
ItemHead readItemHead(HANDLE file, uint32_t itemId);
FileHandle openForReading(const std::wstring& path);
// Deletes the partial files under `root` that nobody is writing any more.
void sweepPartials(const std::wstring& root);

// Tells the process what became of an item file that cannot serve as the
// item, setting a damaged one aside first. `judged` is the open file the
// head or content was read from.
void reportUnusable(int32_t storageArea, const std::wstring& areaFolder, const std::wstring& path,
                    HANDLE judged, uint32_t itemId, HeadState state, const std::wstring& problem);

}  // namespace store_files

}  // namespace host
