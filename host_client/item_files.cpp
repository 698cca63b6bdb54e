// The directory store's item files: see item_files.h.
#include "host_client/item_files.h"

#include "host_client/host_client_testing.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace host {

namespace store_files {

// ---- file calls tests can make fail ---------------------------------------------------

#if defined(HOSTCLIENT_TESTING)
std::atomic<int32_t> g_failAfter[2] = {-1, -1};

bool failsNow(FileStep step) {
    std::atomic<int32_t>& countdown = g_failAfter[static_cast<int32_t>(step)];
    int32_t left = countdown.load();
    while (left >= 0) {
        if (countdown.compare_exchange_weak(left, left - 1))
            return left == 0;
    }
    return false;
}
#else
// The shipped library: no step is ever made to fail.
constexpr bool failsNow(FileStep) noexcept { return false; }
#endif

bool writeAll(HANDLE file, const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (failsNow(FileStep::kWrite)) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        DWORD written = 0;
        if (!::WriteFile(file, bytes, size, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

// Renames the partial file over the item. The rename is refused while
// anyone has the item open (a reader, or a listing in another process for
// the moment it reads the footer), so a refusal of that kind is retried a
// few times before the write is given up as failed.
//
// A durable commit renames by path with MOVEFILE_WRITE_THROUGH, which
// returns only once the rename itself is on disk. Otherwise the partial
// file is renamed through the handle it was written through, which saves
// closing it and opening it again by name (under Wine each call by name is
// a round trip to the server: the rename by handle took ~60 us less).
std::atomic<bool> g_durableCommits{true};

bool renameOpenFileOver(HANDLE handle, const std::wstring& to);

bool replaceItem(HANDLE partial, const std::wstring& from, const std::wstring& to, bool durable) {
    if (failsNow(FileStep::kCommit)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    constexpr int kAttempts = 4;
    constexpr DWORD kPauseMs = 5;
    for (int attempt = 1;; ++attempt) {
        const bool moved =
            durable ? ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE
                    : renameOpenFileOver(partial, to);
        if (moved)
            return true;
        const DWORD error = ::GetLastError();
        if (attempt == kAttempts ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        ::Sleep(kPauseMs);
    }
}

// Reads up to `size` bytes at `offset` into `out` and answers how many
// arrived before the end of the file or an error. A seek and a plain read:
// under Wine a read that carries its offset (OVERLAPPED) goes the
// asynchronous way and cost 20-30 us more than the two calls together.
uint32_t readSome(HANDLE file, uint64_t offset, void* out, uint32_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return 0;
    auto* bytes = static_cast<uint8_t*>(out);
    uint32_t done = 0;
    while (done < size) {
        DWORD read = 0;
        if (!::ReadFile(file, bytes + done, size - done, &read, nullptr) || read == 0)
            break;
        done += read;
    }
    return done;
}

// Reads exactly `size` bytes at `offset`, or fails.
bool readAt(HANDLE file, uint64_t offset, void* out, uint32_t size) {
    return readSome(file, offset, out, size) == size;
}

// The system's text for an error, without the line break it ends with.
std::wstring systemText(DWORD error) {
    wchar_t text[512];
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               /*source=*/nullptr, error, /*language=*/0, text,
                               static_cast<DWORD>(std::size(text)), /*arguments=*/nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L'.'))
        --n;
    if (n == 0)
        return L"error " + std::to_wstring(error);
    return std::wstring(text, n);
}

// ---- names and paths ------------------------------------------------------------------------

// A decimal number without sign or leading zeros, at most `max`.
bool parseDecimal(std::wstring_view text, uint32_t max, uint32_t& out) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == L'0'))
        return false;
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (value > max)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Whether `name` ends in `suffix`, ignoring ASCII case as the file system
// does: "7.ITEM" is the file that opening "7.item" reads.
bool endsWithSuffix(std::wstring_view name, std::wstring_view suffix) {
    if (name.size() <= suffix.size())
        return false;
    const std::wstring_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        wchar_t c = tail[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// The item id of a file name "<id>.item", or 0 when it is no item's name.
uint32_t itemIdOfFileName(std::wstring_view name) {
    const std::wstring_view suffix(kItemSuffix);
    if (!endsWithSuffix(name, suffix))
        return 0;
    uint32_t id = 0;
    if (!parseDecimal(name.substr(0, name.size() - suffix.size()), UINT32_MAX, id))
        return 0;
    return id;
}

std::wstring areaFolder(const std::wstring& root, int32_t storageArea) {
    return root + L"\\" + std::to_wstring(storageArea);
}

std::wstring itemPath(const std::wstring& folder, uint32_t itemId) {
    return folder + L"\\" + std::to_wstring(itemId) + kItemSuffix;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the folder and any missing parents.
bool ensureFolder(const std::wstring& path) {
    if (path.empty())
        return false;
    if (isFolder(path))
        return true;
    const size_t cut = path.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        const std::wstring parent = path.substr(0, cut);
        if (!(parent.size() == 2 && parent[1] == L':') && !ensureFolder(parent))
            return false;
    }
    // A file of that name also answers ERROR_ALREADY_EXISTS: ask again.
    return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE || isFolder(path);
}

ItemHead damagedHead(const wchar_t* problem) {
    ItemHead head;
    head.problem = problem;
    return head;
}

ItemHead unreadableHead(const wchar_t* what) {
    ItemHead head;
    head.state = HeadState::kUnreadable;
    head.problem = std::wstring(what) + L": " + systemText(::GetLastError());
    return head;
}

// Reads and checks an item file's footer and name; the content is checked
// by the reader that reaches its end (DirectoryReadHandle).
ItemHead readItemHead(HANDLE file, uint32_t itemId) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file, &size))
        return unreadableHead(L"its size could not be read");
    if (size.QuadPart < static_cast<LONGLONG>(sizeof(ItemFooter)))
        return damagedHead(L"it is shorter than an item footer");
    const uint64_t fileSize = static_cast<uint64_t>(size.QuadPart);
    // The footer and, when it is no longer than the room before it here,
    // the name, in one read: a listing and an open each make one call.
    uint8_t tail[sizeof(ItemFooter) + 1024];
    const auto tailSize = static_cast<uint32_t>(std::min<uint64_t>(fileSize, sizeof tail));
    if (!readAt(file, fileSize - tailSize, tail, tailSize))
        return unreadableHead(L"its footer could not be read");
    ItemFooter footer;
    std::memcpy(&footer, tail + tailSize - sizeof footer, sizeof footer);
    if (std::memcmp(footer.magic, kItemMagic, sizeof footer.magic) != 0)
        return damagedHead(L"it does not end in an item footer");
    if (footer.version > kItemFormatVersion) {
        ItemHead head;
        head.state = HeadState::kNewerFormat;
        head.problem = L"it has item file format version " + std::to_wstring(footer.version) +
                       L", which this library does not read";
        return head;
    }
    if (footer.version < kItemFormatVersion1)
        return damagedHead(L"its footer gives no format version");
    if (footer.version == kItemFormatVersion1 && footer.contentCrc != 0)
        return damagedHead(L"its footer's reserved word is not 0");
    if (footer.itemId != itemId)
        return damagedHead(L"its footer belongs to another item");
    if (footer.nameUnits > kMaxNameUnits)
        return damagedHead(L"its footer gives a name longer than an item may have");
    const uint64_t nameBytes = static_cast<uint64_t>(footer.nameUnits) * sizeof(wchar_t);
    if (static_cast<uint64_t>(footer.contentSize) + nameBytes + sizeof footer != fileSize)
        return damagedHead(L"its length does not match the sizes its footer gives");
    std::wstring name(footer.nameUnits, L'\0');
    if (nameBytes + sizeof footer <= tailSize)
        std::memcpy(name.data(), tail + tailSize - sizeof footer - nameBytes, static_cast<size_t>(nameBytes));
    else if (!readAt(file, footer.contentSize, name.data(), static_cast<uint32_t>(nameBytes)))
        return unreadableHead(L"its name could not be read");
    if (itemChecksum(footer, name.c_str()) != footer.checksum)
        return damagedHead(L"its footer or name does not match the footer's checksum");
    if (name.find(L'\0') != std::wstring::npos)
        return damagedHead(L"its name holds a NUL character");
    ItemHead head;
    head.state = HeadState::kIntact;
    head.version = footer.version;
    head.contentCrc = footer.contentCrc;
    head.record.id = itemId;
    head.record.size = footer.contentSize;
    head.record.name = std::move(name);
    return head;
}

FileHandle openForReading(const std::wstring& path) {
    // Sharing delete lets a commit or a removal go ahead while a reader keeps
    // reading the bytes it opened.
    return FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Calls `visit` with the name of each plain file of `folder` matching
// `pattern`; `visit` may delete the file it is given.
template <typename Visit>
void forEachFile(const std::wstring& folder, const wchar_t* pattern, Visit visit) {
    WIN32_FIND_DATAW found;
    const sk::ScopedFindHandle search(::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
    if (!search.valid())
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            visit(std::wstring_view(found.cFileName));
    } while (::FindNextFileW(search.get(), &found));
}

// Deletes the partial files under `root` that nobody is writing any more,
// left by processes that died mid-write; ones still open (another process
// writing now) refuse to be deleted and stay. Run once per connect rather
// than on every write: a folder scan costs more than the write it would
// precede, and a dead writer's leftover is never listed or read meanwhile.
void sweepPartials(const std::wstring& root) {
    WIN32_FIND_DATAW found;
    const sk::ScopedFindHandle areas(::FindFirstFileW((root + L"\\*").c_str(), &found));
    if (!areas.valid())
        return;
    do {
        uint32_t area = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            !parseDecimal(found.cFileName, kMaxStorageArea, area))
            continue;
        const std::wstring folder = root + L"\\" + found.cFileName;
        forEachFile(folder, L"*.partial", [&](std::wstring_view name) {
            // The pattern also matches short (8.3) names: check the long one.
            uint32_t id = 0;
            const size_t dot = name.find(L'.');
            if (dot != std::wstring_view::npos && parseDecimal(name.substr(0, dot), UINT32_MAX, id) &&
                endsWithSuffix(name, kPartialSuffix))
                ::DeleteFileW((folder + L"\\" + std::wstring(name)).c_str());
        });
    } while (::FindNextFileW(areas.get(), &found));
}

// ---- setting damaged files aside ------------------------------------------------------

std::wstring damagedFolderOf(const std::wstring& areaFolder) {
    return areaFolder + L"\\" + kDamagedFolder;
}

std::wstring itemLabel(int32_t storageArea, uint32_t itemId) {
    return L"host client: item " + std::to_wstring(itemId) + L" of storage area " +
           std::to_wstring(storageArea);
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Renames the file `handle` refers to (opened with DELETE access) to `to`,
// over an existing file only when `replace` is set.
bool renameOpenFile(HANDLE handle, const std::wstring& to, bool replace = false) {
    const size_t nameBytes = to.size() * sizeof(wchar_t);
    std::vector<uint8_t> block(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, to.data(), nameBytes);
    return ::SetFileInformationByHandle(handle, FileRenameInfo, info,
                                        static_cast<DWORD>(block.size())) != FALSE;
}

bool renameOpenFileOver(HANDLE handle, const std::wstring& to) {
    return renameOpenFile(handle, to, /*replace=*/true);
}

enum class SetAside { kMoved, kGoneSince, kFailed };

struct SetAsideOutcome {
    SetAside result = SetAside::kFailed;
    std::wstring to;  // where the file went
    DWORD error = 0;  // why it could not
};

// Moves the item file at `path` into the area's damaged folder as
// "<id>-<n>.item" with the first n no file there has, provided the path
// still names the file `judged` reads: a commit or a removal may have
// replaced or removed it since it was judged, and a good item must never be
// set aside. The rename goes through a handle on the very file compared, so
// nothing can come between the comparison and the move.
SetAsideOutcome moveAside(const std::wstring& areaFolder, const std::wstring& path, HANDLE judged,
                          uint32_t itemId) {
    constexpr uint32_t kMostNumbers = 100000;
    SetAsideOutcome out;
    FileHandle mover(::CreateFileW(path.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!mover.valid()) {
        out.error = ::GetLastError();
        if (out.error == ERROR_FILE_NOT_FOUND || out.error == ERROR_PATH_NOT_FOUND)
            out.result = SetAside::kGoneSince;
        return out;
    }
    if (!sameFile(mover.get(), judged)) {
        out.result = SetAside::kGoneSince;
        return out;
    }
    const std::wstring folder = damagedFolderOf(areaFolder);
    if (!ensureFolder(folder)) {
        out.error = ::GetLastError();
        return out;
    }
    for (uint32_t n = 1; n <= kMostNumbers; ++n) {
        out.to = folder + L"\\" + std::to_wstring(itemId) + L"-" + std::to_wstring(n) + kItemSuffix;
        if (renameOpenFile(mover.get(), out.to)) {
            out.result = SetAside::kMoved;
            return out;
        }
        out.error = ::GetLastError();
        if (out.error != ERROR_ALREADY_EXISTS && out.error != ERROR_FILE_EXISTS)
            break;
    }
    out.to.clear();
    return out;
}

// Tells the process what became of an item file that cannot serve as the
// item, setting a damaged one aside first. `judged` is the open file the
// head or content was read from.
void reportUnusable(int32_t storageArea, const std::wstring& areaFolder, const std::wstring& path,
                    HANDLE judged, uint32_t itemId, HeadState state, const std::wstring& problem) {
    std::wstring text = itemLabel(storageArea, itemId);
    if (state == HeadState::kUnreadable) {
        deliverNotice(text + L" cannot be read now (" + problem + L"): " + path +
                      L" stays where it is");
        return;
    }
    if (state == HeadState::kNewerFormat) {
        deliverNotice(text + L" cannot be used (" + problem + L"): " + path +
                      L" stays where it is and is not listed");
        return;
    }
    const SetAsideOutcome outcome = moveAside(areaFolder, path, judged, itemId);
    text += L" is damaged (" + problem + L"): ";
    switch (outcome.result) {
    case SetAside::kMoved:
        text += path + L" was set aside as " + outcome.to + L" and is no longer listed";
        break;
    case SetAside::kGoneSince:
        text += path + L" was removed or replaced since, so nothing was set aside";
        break;
    case SetAside::kFailed:
        text += path + L" could not be set aside (" + systemText(outcome.error) +
                L") and stays where it is, left out of listings";
        break;
    }
    deliverNotice(text);
}

}  // namespace store_files

using store_files::g_durableCommits;
#if defined(HOSTCLIENT_TESTING)
using store_files::g_failAfter;
#endif

void setDurableCommits(bool durable) noexcept { g_durableCommits.store(durable); }

bool durableCommits() noexcept { return g_durableCommits.load(); }

#if defined(HOSTCLIENT_TESTING)
void failFileStepForTesting(FileStep step, int32_t callsToSkip) {
    g_failAfter[static_cast<int32_t>(step)].store(callsToSkip < 0 ? -1 : callsToSkip);
}
#endif

}  // namespace host
