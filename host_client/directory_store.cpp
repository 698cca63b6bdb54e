// The directory store: the library's default backend, keeping each item as
// one file under <root>\<area>\ (layout in item_file.h).
//
// A write streams into a private partial file and replaces the item by one
// rename on commit, so a reader, a lister or a crash only ever sees the old
// item or the new one. Partial files are opened without sharing: another
// write's clean-up can never delete one that is still being written.
//
// An item file that is not what it should be is never deleted and never
// silently skipped: it is moved into the area's damaged folder with a
// notice, so a person can see what became of the entry and deal with it.
#include "host_client/backend.h"
#include "host_client/host_client_testing.h"
#include "host_client/item_file.h"
#include "win/scoped_resource.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <string_view>
#include <tuple>
#include <vector>

namespace host {

namespace {

// ---- the root setting ------------------------------------------------------------

std::mutex g_rootLock;        // guards g_explicitRoot
std::wstring g_explicitRoot;  // from setStoreRoot; empty: the default applies

std::wstring environmentText(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return std::wstring();
    std::wstring value(n, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), n);
    value.resize(written < n ? written : 0);
    return value;
}

std::wstring absolutePath(const std::wstring& path) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n)
        return path;
    full.resize(written);
    return full;
}

std::wstring withoutTrailingSeparators(std::wstring path) {
    // Keep "C:\" and "\" whole: they are roots, not folders with a separator.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
           !(path.size() == 3 && path[1] == L':'))
        path.pop_back();
    return path;
}

std::wstring defaultRoot() {
    std::wstring fromEnvironment = environmentText(kStoreRootVariable);
    if (!fromEnvironment.empty())
        return withoutTrailingSeparators(absolutePath(fromEnvironment));
    std::wstring base = environmentText(L"LOCALAPPDATA");
    if (base.empty()) {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        if (n > 0 && n <= MAX_PATH)
            base.assign(temp, n);
    }
    return withoutTrailingSeparators(base) + L"\\HostItemStore";
}

std::wstring resolvedRoot() {
    {
        std::lock_guard<std::mutex> hold(g_rootLock);
        if (!g_explicitRoot.empty())
            return g_explicitRoot;
    }
    return defaultRoot();
}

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

std::atomic<uint32_t> g_partialCounter{0};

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

// ---- handles
// ---------------------------------------------------------------------------------------

class DirectoryReadHandle;
class DirectoryWriteHandle;

// The handles a store has opened and not yet seen closed. The list owns
// them; a handle's close asks the list to drop it, and the handle is
// destroyed outside the lock. Each handle holds the list, so the list stays
// while any of its handles is open (one never closed stays with it, as the
// interface leaves such a handle to its owner). Any thread.
class OpenHandles {
public:
    template <class Handle>
    Handle* adopt(std::unique_ptr<Handle> handle);
    // Destroys `handle`: the caller must not touch it afterwards.
    template <class Handle>
    void drop(Handle* handle) noexcept;

private:
    template <class Handle>
    std::vector<std::unique_ptr<Handle>>& listOf() noexcept;

    std::mutex mutex_;
    std::vector<std::unique_ptr<DirectoryReadHandle>> reads_;
    std::vector<std::unique_ptr<DirectoryWriteHandle>> writes_;
};
using OpenHandlesPtr = std::shared_ptr<OpenHandles>;

// Where an open item came from, for setting it aside when its content turns
// out damaged.
struct ItemPlace {
    int32_t storageArea;
    std::wstring areaFolder;
    std::wstring path;
    uint32_t itemId;
};

// The content is checked by the chunk that completes it rather than at
// open: checking at open would read every item twice (a large one once to
// check, once to deliver) and hold the open's answer until all of it was
// read. A reader learns of damage before it can take the content as whole,
// since the completing chunk then answers 0 bytes, which fails its read. The
// bytes of a sequential read are summed as they pass; a reader that jumped
// about gets the whole content summed again when it reaches the end.
class DirectoryReadHandle final : public ReadHandle {
public:
    DirectoryReadHandle(OpenHandlesPtr owner, MailboxPtr mailbox, FileHandle file, const ItemHead& head,
                        ItemPlace place)
        : owner_(std::move(owner)),
          mailbox_(std::move(mailbox)),
          file_(std::move(file)),
          contentSize_(head.record.size),
          verified_(head.version == kItemFormatVersion1),
          expectedCrc_(head.contentCrc),
          place_(std::move(place)) {}

    void readChunk(int32_t requestId, ReadChunkCallback* callback, uint32_t offset,
                   void* destination, uint32_t length) override {
        if (callback == nullptr)
            return;
        mailbox_->post(readChunkDelivery(callback, requestId, read(offset, destination, length)));
    }

    void closeRead() override {
        const OpenHandlesPtr owner = owner_;  // the member goes with this handle
        owner->drop(this);
    }

    ~DirectoryReadHandle() = default;

private:

    uint32_t read(uint32_t offset, void* destination, uint32_t length) {
        if (failed_ || length == 0 || offset >= contentSize_)
            return 0;
        if (destination == nullptr) {
            failed_ = true;
            return 0;
        }
        const uint32_t wanted = std::min(length, contentSize_ - offset);
        auto* bytes = static_cast<uint8_t*>(destination);
        const uint32_t done = readSome(file_.get(), offset, bytes, wanted);
        // What arrived is at the destination; the rest never will.
        if (done < wanted)
            failed_ = true;
        if (verified_ || done == 0)
            return done;
        switch (check(bytes, offset, done)) {
        case Check::kPending:
        case Check::kMatches:
            return done;
        case Check::kUnverifiable:
            // Not known to be damaged, so not set aside; not known to be
            // whole either, so not handed out as complete.
            failed_ = true;
            reportUnusable(place_.storageArea, place_.areaFolder, place_.path, file_.get(),
                           place_.itemId, HeadState::kUnreadable,
                           L"its content could not be read again to check it: " +
                               systemText(::GetLastError()));
            return 0;
        case Check::kDiffers:
            failed_ = true;
            reportUnusable(place_.storageArea, place_.areaFolder, place_.path, file_.get(),
                           place_.itemId, HeadState::kDamaged,
                           L"its content does not match the checksum stored with it");
            return 0;
        }
        return 0;
    }

    enum class Check { kPending, kMatches, kDiffers, kUnverifiable };

    // Sums the bytes just read into [offset, offset + size) where they carry
    // the sequential sum on; when they complete the content, compares the
    // whole content's sum with the stored one.
    Check check(const uint8_t* bytes, uint32_t offset, uint32_t size) {
        if (offset <= summedTo_ && offset + size > summedTo_) {
            const uint32_t skip = summedTo_ - offset;
            runningCrc_ = contentChecksum(runningCrc_, bytes + skip, size - skip);
            summedTo_ = offset + size;
        }
        if (offset + size != contentSize_)
            return Check::kPending;
        uint32_t crc = runningCrc_;
        if (summedTo_ != contentSize_ && !sumWholeContent(crc))
            return Check::kUnverifiable;
        if (crc != expectedCrc_)
            return Check::kDiffers;
        verified_ = true;
        return Check::kMatches;
    }

    // The content's checksum read afresh from the file into `crc`.
    bool sumWholeContent(uint32_t& crc) {
        std::vector<uint8_t> block(64 * 1024);
        crc = 0;
        for (uint32_t at = 0; at < contentSize_;) {
            const uint32_t n =
                std::min<uint32_t>(static_cast<uint32_t>(block.size()), contentSize_ - at);
            if (!readAt(file_.get(), at, block.data(), n))
                return false;
            crc = contentChecksum(crc, block.data(), n);
            at += n;
        }
        return true;
    }

    OpenHandlesPtr owner_;
    MailboxPtr mailbox_;
    FileHandle file_;
    uint32_t contentSize_;  // as the footer said at open
    bool verified_;  // nothing left to check: the content matched, or a version 1 file has no sum
    uint32_t expectedCrc_;  // from the footer
    uint32_t runningCrc_ = 0;  // of the content [0, summedTo_)
    uint32_t summedTo_ = 0;
    ItemPlace place_;
    bool failed_ = false;   // a read went wrong: nothing more is read
};

class DirectoryWriteHandle final : public WriteHandle {
public:
    DirectoryWriteHandle(OpenHandlesPtr owner, MailboxPtr mailbox, FileHandle file, std::wstring partialPath,
                         std::wstring itemPath, uint32_t itemId)
        : owner_(std::move(owner)),
          mailbox_(std::move(mailbox)),
          file_(std::move(file)),
          partialPath_(std::move(partialPath)),
          itemPath_(std::move(itemPath)),
          itemId_(itemId) {}

    void setItemName(const wchar_t* name) override {
        if (name == nullptr) {
            name_.clear();
            return;
        }
        const size_t units = std::wcslen(name);
        if (units > kMaxNameUnits) {
            failed_ = true;
            return;
        }
        name_.assign(name, units);
    }

    void writeChunk(int32_t requestId, WriteChunkCallback* callback, const void* source,
                    uint32_t length) override {
        if (callback == nullptr)
            return;
        mailbox_->post(writeChunkDelivery(callback, requestId, append(source, length)));
    }

    int32_t closeWrite(int32_t commit) override {
        const int32_t status =
            commit == 1 ? commitItem() : (commit == 0 ? kStatusOk : kStatusRefused);
        // Why a commit failed reaches the caller as the thread's last error.
        const DWORD error = status == kStatusFailed ? ::GetLastError() : 0;
        file_.reset();
        if (status != kStatusOk || commit != 1)
            ::DeleteFileW(partialPath_.c_str());
        const OpenHandlesPtr owner = owner_;  // the member goes with this handle
        owner->drop(this);
        ::SetLastError(error);
        return status;
    }

    ~DirectoryWriteHandle() = default;

private:

    uint32_t append(const void* source, uint32_t length) {
        if (failed_ || length == 0)
            return 0;
        // The content size is stored as uint32 beside the name and footer.
        const uint64_t limit = UINT32_MAX;
        if (source == nullptr || contentSize_ + length > limit ||
            !writeAll(file_.get(), source, length)) {
            failed_ = true;
            return 0;
        }
        contentSize_ += length;
        contentCrc_ = contentChecksum(contentCrc_, source, length);
        return length;
    }

    int32_t commitItem() {
        if (failed_)
            return kStatusFailed;
        const auto units = static_cast<uint32_t>(name_.size());
        const ItemFooter footer = makeItemFooter(itemId_, static_cast<uint32_t>(contentSize_),
                                                 contentCrc_, name_.c_str(), units);
        // Name and footer in one call.
        const uint32_t nameBytes = units * static_cast<uint32_t>(sizeof(wchar_t));
        std::vector<uint8_t> tail(nameBytes + sizeof footer);
        std::memcpy(tail.data(), name_.data(), nameBytes);
        std::memcpy(tail.data() + nameBytes, &footer, sizeof footer);
        const bool durable = g_durableCommits.load();
        if (!writeAll(file_.get(), tail.data(), static_cast<uint32_t>(tail.size())) ||
            (durable && !::FlushFileBuffers(file_.get())))
            return kStatusFailed;
        // The partial file was opened without sharing: a rename by path needs
        // it closed first.
        if (durable)
            file_.reset();
        const bool replaced = replaceItem(file_.get(), partialPath_, itemPath_, durable);
        file_.reset();
        return replaced ? kStatusOk : kStatusFailed;
    }

    OpenHandlesPtr owner_;
    MailboxPtr mailbox_;
    FileHandle file_;  // the partial file, open until close
    std::wstring partialPath_;
    std::wstring itemPath_;  // what a commit replaces
    uint32_t itemId_;
    std::wstring name_;         // from setItemName
    uint64_t contentSize_ = 0;  // bytes appended so far
    uint32_t contentCrc_ = 0;   // their checksum, for the footer
    bool failed_ = false;       // a chunk or the name failed: no commit
};

template <>
std::vector<std::unique_ptr<DirectoryReadHandle>>& OpenHandles::listOf<DirectoryReadHandle>() noexcept {
    return reads_;
}
template <>
std::vector<std::unique_ptr<DirectoryWriteHandle>>& OpenHandles::listOf<DirectoryWriteHandle>() noexcept {
    return writes_;
}

template <class Handle>
Handle* OpenHandles::adopt(std::unique_ptr<Handle> handle) {
    Handle* const raw = handle.get();
    const std::lock_guard<std::mutex> lock(mutex_);
    listOf<Handle>().push_back(std::move(handle));
    return raw;
}

template <class Handle>
void OpenHandles::drop(Handle* handle) noexcept {
    std::unique_ptr<Handle> gone;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto& list = listOf<Handle>();
        const auto at = std::find_if(list.begin(), list.end(),
                                     [handle](const std::unique_ptr<Handle>& held) { return held.get() == handle; });
        if (at == list.end())
            return;
        gone = std::move(*at);
        *at = std::move(list.back());
        list.pop_back();
    }
}

// ---- the store ---------------------------------------------------------------------------------

int32_t statusOfOpenError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kStatusNotFound
                                                                          : kStatusFailed;
}

class DirectoryStore final : public Backend {
public:
    int32_t isBlocked() override { return 0; }

    std::wstring blockedMessage(const std::string& key) override {
        return L"The storage service is not available to \"" + widen(key.c_str()) + L"\".";
    }

    int32_t connect(const std::string&) override {
        const std::wstring root = resolvedRoot();
        if (!ensureFolder(root))
            return kStatusFailed;
        sweepPartials(root);
        return kStatusOk;
    }

    std::wstring description() override { return resolvedRoot(); }

    void listItems(const MailboxPtr& mailbox, int32_t, ListCallback* callback,
                   int32_t storageArea) override {
        std::vector<ItemRecord> items;
        const int32_t status =
            isValidArea(storageArea)
                ? list(storageArea, areaFolder(resolvedRoot(), storageArea), items)
                : kStatusRefused;
        if (status != kStatusOk)
            items.clear();
        mailbox->post(listDelivery(callback, status, std::move(items)));
    }

    void openRead(const MailboxPtr& mailbox, int32_t requestId, ReadOpenCallback* callback,
                  int32_t storageArea, uint32_t itemId) override {
        ReadHandle* handle = nullptr;
        int32_t status = kStatusRefused;
        if (isValidArea(storageArea) && itemId != 0) {
            const std::wstring folder = areaFolder(resolvedRoot(), storageArea);
            const std::wstring path = itemPath(folder, itemId);
            FileHandle file = openForReading(path);
            if (!file.valid()) {
                status = statusOfOpenError(::GetLastError());
            } else if (ItemHead head = readItemHead(file.get(), itemId);
                       head.state != HeadState::kIntact) {
                reportUnusable(storageArea, folder, path, file.get(), itemId, head.state,
                               head.problem);
                status = kStatusFailed;
                ::SetLastError(ERROR_FILE_CORRUPT);
            } else {
                handle = handles_->adopt(std::make_unique<DirectoryReadHandle>(
                    handles_, mailbox, std::move(file), head, ItemPlace{storageArea, folder, path, itemId}));
                status = kStatusOk;
            }
        }
        mailbox->post(readOpenedDelivery(callback, requestId, status, handle));
    }

    void openWrite(const MailboxPtr& mailbox, int32_t requestId, WriteOpenCallback* callback,
                   int32_t storageArea, uint32_t itemId, uint8_t create) override {
        WriteHandle* handle = nullptr;
        int32_t status = kStatusRefused;
        if (isValidArea(storageArea) && itemId != 0 && create == 1) {
            const std::wstring folder = areaFolder(resolvedRoot(), storageArea);
            status = kStatusFailed;
            const std::wstring partial = folder + L"\\" + std::to_wstring(itemId) + L"." +
                                         std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                         std::to_wstring(++g_partialCounter) + kPartialSuffix;
            // DELETE: a commit may rename it through this handle.
            const auto create = [&] {
                return FileHandle(::CreateFileW(partial.c_str(), GENERIC_WRITE | DELETE, /*share=*/0, nullptr,
                                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            };
            // The area's folder is made only when the file cannot be made
            // for want of it: asking first cost every write a call by name
            // (a round trip to the server under Wine).
            FileHandle file = create();
            if (!file.valid() && ::GetLastError() == ERROR_PATH_NOT_FOUND && ensureFolder(folder))
                file = create();
            if (file.valid()) {
                handle = handles_->adopt(std::make_unique<DirectoryWriteHandle>(
                    handles_, mailbox, std::move(file), partial, itemPath(folder, itemId), itemId));
                status = kStatusOk;
            }
        }
        mailbox->post(writeOpenedDelivery(callback, requestId, status, handle));
    }

    void removeItem(const MailboxPtr& mailbox, int32_t requestId, RemoveCallback* callback,
                    int32_t storageArea, uint32_t itemId) override {
        int32_t status = kStatusRefused;
        if (isValidArea(storageArea) && itemId != 0) {
            const std::wstring folder = areaFolder(resolvedRoot(), storageArea);
            status = ::DeleteFileW(itemPath(folder, itemId).c_str())
                         ? kStatusOk
                         : statusOfOpenError(::GetLastError());
        }
        mailbox->post(removedDelivery(callback, requestId, status));
    }

private:
    // Every intact item of the folder, by ascending id; a missing folder is
    // an empty area. Files of other names are none of the store's business
    // and stay untouched; item files that cannot serve are reported (a
    // damaged one set aside first).
    static int32_t list(int32_t storageArea, const std::wstring& folder,
                        std::vector<ItemRecord>& items) {
        WIN32_FIND_DATAW found;
        const sk::ScopedFindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
        if (!search.valid()) {
            const DWORD error = ::GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                           error == ERROR_NO_MORE_FILES
                       ? kStatusOk
                       : kStatusFailed;
        }
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            const uint32_t id = itemIdOfFileName(found.cFileName);
            if (id == 0)
                continue;
            const std::wstring path = folder + L"\\" + found.cFileName;
            FileHandle file = openForReading(path);
            if (!file.valid()) {
                const DWORD error = ::GetLastError();
                // Removed since the folder was read: nothing to tell.
                if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                    reportUnusable(storageArea, folder, path, nullptr, id, HeadState::kUnreadable,
                                   systemText(error));
                continue;
            }
            ItemHead head = readItemHead(file.get(), id);
            if (head.state == HeadState::kIntact)
                items.push_back(std::move(head.record));
            else
                reportUnusable(storageArea, folder, path, file.get(), id, head.state, head.problem);
        } while (::FindNextFileW(search.get(), &found));
        std::sort(items.begin(), items.end(),
                  [](const ItemRecord& a, const ItemRecord& b) { return a.id < b.id; });
        return kStatusOk;
    }

    const OpenHandlesPtr handles_ = std::make_shared<OpenHandles>();
};

}  // namespace

BackendPtr makeDirectoryStore() { return std::make_shared<DirectoryStore>(); }

void setStoreRoot(const wchar_t* folder) {
    std::wstring root;
    if (folder != nullptr && *folder != L'\0')
        root = withoutTrailingSeparators(absolutePath(folder));
    std::lock_guard<std::mutex> hold(g_rootLock);
    g_explicitRoot = std::move(root);
}

uint32_t storeRoot(wchar_t* out, uint32_t capacity) {
    const std::wstring root = resolvedRoot();
    if (out != nullptr && capacity > 0) {
        const size_t n = std::min<size_t>(root.size(), capacity - 1);
        std::copy_n(root.data(), n, out);
        out[n] = L'\0';
    }
    return static_cast<uint32_t>(root.size());
}

namespace {

// The id and number of a set-aside file's name "<id>-<n>.item"; false for
// any other name.
bool parseSetAsideName(std::wstring_view name, uint32_t& id, uint32_t& number) {
    const std::wstring_view suffix(kItemSuffix);
    if (!endsWithSuffix(name, suffix))
        return false;
    const std::wstring_view stem = name.substr(0, name.size() - suffix.size());
    const size_t dash = stem.find(L'-');
    return dash != std::wstring_view::npos && parseDecimal(stem.substr(0, dash), UINT32_MAX, id) &&
           id != 0 && parseDecimal(stem.substr(dash + 1), UINT32_MAX, number);
}

}  // namespace

int32_t listSetAsideItems(int32_t storageArea, SetAsideVisitor visit, void* user) {
    if (!isValidArea(storageArea))
        return -1;
    const std::wstring folder = damagedFolderOf(areaFolder(resolvedRoot(), storageArea));
    struct Found {
        uint32_t id = 0;
        uint32_t number = 0;
        std::wstring name;
    };
    std::vector<Found> files;
    WIN32_FIND_DATAW found;
    const sk::ScopedFindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (search.valid()) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            Found file;
            file.name = found.cFileName;
            if (!parseSetAsideName(file.name, file.id, file.number))
                file.id = file.number = 0;
            files.push_back(std::move(file));
        } while (::FindNextFileW(search.get(), &found));
    }
    // Files of other names last.
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
        const auto key = [](const Found& f) {
            return std::make_tuple(f.id == 0, f.id, f.number, std::wstring_view(f.name));
        };
        return key(a) < key(b);
    });
    if (visit != nullptr) {
        for (const Found& file : files)
            visit(user, (folder + L"\\" + file.name).c_str(), file.id);
    }
    return static_cast<int32_t>(files.size());
}

uint32_t setAsideFolder(int32_t storageArea, wchar_t* out, uint32_t capacity) {
    if (out != nullptr && capacity > 0)
        out[0] = L'\0';
    if (!isValidArea(storageArea))
        return 0;
    const std::wstring folder = damagedFolderOf(areaFolder(resolvedRoot(), storageArea));
    if (out != nullptr && capacity > 0) {
        const size_t n = std::min<size_t>(folder.size(), capacity - 1);
        std::copy_n(folder.data(), n, out);
        out[n] = L'\0';
    }
    return static_cast<uint32_t>(folder.size());
}

void setDurableCommits(bool durable) noexcept { g_durableCommits.store(durable); }

bool durableCommits() noexcept { return g_durableCommits.load(); }

#if defined(HOSTCLIENT_TESTING)
void failFileStepForTesting(FileStep step, int32_t callsToSkip) {
    g_failAfter[static_cast<int32_t>(step)].store(callsToSkip < 0 ? -1 : callsToSkip);
}
#endif

}  // namespace host
