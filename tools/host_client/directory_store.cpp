// The directory store: the library's default backend, keeping each item as
// one file under <root>\<area>\ (layout in item_file.h).
//
// A write streams into a private partial file and replaces the item by one
// rename on commit, so a reader, a lister or a crash only ever sees the old
// item or the new one. Partial files are opened without sharing: another
// write's clean-up can never delete one that is still being written.
#include "tools/host_client/backend.h"
#include "tools/host_client/host_client_testing.h"
#include "tools/host_client/item_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string_view>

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

bool writeAll(HANDLE file, const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (failsNow(FileStep::write)) {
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
bool replaceItem(const std::wstring& from, const std::wstring& to) {
    if (failsNow(FileStep::commit)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    constexpr int kAttempts = 4;
    constexpr DWORD kPauseMs = 5;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = ::GetLastError();
        if (attempt == kAttempts ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        ::Sleep(kPauseMs);
    }
}

// Reads exactly `size` bytes at `offset`, or fails.
bool readAt(HANDLE file, uint64_t offset, void* out, uint32_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return false;
    auto* bytes = static_cast<uint8_t*>(out);
    while (size > 0) {
        DWORD read = 0;
        if (!::ReadFile(file, bytes, size, &read, nullptr) || read == 0)
            return false;
        bytes += read;
        size -= read;
    }
    return true;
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

class FileHandle {
public:
    explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : handle_(handle) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : handle_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const noexcept { return handle_; }
    HANDLE release() noexcept {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return h;
    }
    // Closes the handle and keeps the caller's last error.
    void reset() noexcept {
        if (!valid())
            return;
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle_);
        ::SetLastError(error);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Reads and checks an item file's footer and name. False for a file that is
// not an intact item with this id.
bool readItemHead(HANDLE file, uint32_t itemId, ItemRecord& record) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < static_cast<LONGLONG>(sizeof(ItemFooter)))
        return false;
    const uint64_t fileSize = static_cast<uint64_t>(size.QuadPart);
    ItemFooter footer;
    if (!readAt(file, fileSize - sizeof footer, &footer, sizeof footer))
        return false;
    if (std::memcmp(footer.magic, kItemMagic, sizeof footer.magic) != 0 ||
        footer.version != kItemFormatVersion || footer.reserved != 0 || footer.itemId != itemId ||
        footer.nameUnits > kMaxNameUnits)
        return false;
    const uint64_t nameBytes = static_cast<uint64_t>(footer.nameUnits) * sizeof(wchar_t);
    if (static_cast<uint64_t>(footer.contentSize) + nameBytes + sizeof footer != fileSize)
        return false;
    std::wstring name(footer.nameUnits, L'\0');
    if (nameBytes > 0 &&
        !readAt(file, footer.contentSize, name.data(), static_cast<uint32_t>(nameBytes)))
        return false;
    if (itemChecksum(footer, name.c_str()) != footer.checksum ||
        name.find(L'\0') != std::wstring::npos)
        return false;
    record.id = itemId;
    record.size = footer.contentSize;
    record.name = std::move(name);
    return true;
}

FileHandle openForReading(const std::wstring& path) {
    // Sharing delete lets a commit or a removal go ahead while a reader keeps
    // reading the bytes it opened.
    return FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Deletes the partial files of `itemId` that nobody is writing any more
// (left by an abandoned process); ones still open refuse to be deleted.
void sweepPartials(const std::wstring& folder, uint32_t itemId) {
    const std::wstring prefix = std::to_wstring(itemId) + L".";
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folder + L"\\" + prefix + L"*" + kPartialSuffix;
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring_view name(found.cFileName);
        const std::wstring_view suffix(kPartialSuffix);
        // The pattern also matches short (8.3) names: check the long one.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            name.size() > prefix.size() + suffix.size() &&
            name.substr(0, prefix.size()) == prefix && endsWithSuffix(name, suffix))
            ::DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

std::atomic<uint32_t> g_partialCounter{0};

// ---- handles
// ---------------------------------------------------------------------------------------

class DirectoryReadHandle final : public ReadHandle {
public:
    DirectoryReadHandle(MailboxPtr mailbox, FileHandle file, uint32_t contentSize)
        : mailbox_(std::move(mailbox)), file_(std::move(file)), contentSize_(contentSize) {}

    void readChunk(int32_t requestId, ReadChunkCallback* callback, uint32_t offset,
                   void* destination, uint32_t length) override {
        if (callback == nullptr)
            return;
        mailbox_->post(readChunkDelivery(callback, requestId, read(offset, destination, length)));
    }

    void closeRead() override { delete this; }

private:
    ~DirectoryReadHandle() = default;

    uint32_t read(uint32_t offset, void* destination, uint32_t length) {
        if (failed_ || length == 0 || offset >= contentSize_)
            return 0;
        if (destination == nullptr) {
            failed_ = true;
            return 0;
        }
        const uint32_t wanted = std::min(length, contentSize_ - offset);
        LARGE_INTEGER at;
        at.QuadPart = offset;
        if (!::SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) {
            failed_ = true;
            return 0;
        }
        auto* bytes = static_cast<uint8_t*>(destination);
        uint32_t done = 0;
        while (done < wanted) {
            DWORD read = 0;
            if (!::ReadFile(file_.get(), bytes + done, wanted - done, &read, nullptr) ||
                read == 0) {
                // What arrived is at the destination; the rest never will.
                failed_ = true;
                break;
            }
            done += read;
        }
        return done;
    }

    MailboxPtr mailbox_;
    FileHandle file_;
    uint32_t contentSize_;  // as the footer said at open
    bool failed_ = false;   // a read went wrong: nothing more is read
};

class DirectoryWriteHandle final : public WriteHandle {
public:
    DirectoryWriteHandle(MailboxPtr mailbox, FileHandle file, std::wstring partialPath,
                         std::wstring itemPath, uint32_t itemId)
        : mailbox_(std::move(mailbox)),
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
        file_.reset();
        if (status != kStatusOk || commit != 1)
            ::DeleteFileW(partialPath_.c_str());
        delete this;
        return status;
    }

private:
    ~DirectoryWriteHandle() = default;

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
        return length;
    }

    int32_t commitItem() {
        if (failed_)
            return kStatusFailed;
        const auto units = static_cast<uint32_t>(name_.size());
        const ItemFooter footer =
            makeItemFooter(itemId_, static_cast<uint32_t>(contentSize_), name_.c_str(), units);
        if (!writeAll(file_.get(), name_.data(), units * static_cast<uint32_t>(sizeof(wchar_t))) ||
            !writeAll(file_.get(), &footer, sizeof footer) || !::FlushFileBuffers(file_.get()))
            return kStatusFailed;
        // The partial file was opened without sharing: it must be closed
        // before it can be renamed over the item.
        file_.reset();
        return replaceItem(partialPath_, itemPath_) ? kStatusOk : kStatusFailed;
    }

    MailboxPtr mailbox_;
    FileHandle file_;  // the partial file, open until close
    std::wstring partialPath_;
    std::wstring itemPath_;  // what a commit replaces
    uint32_t itemId_;
    std::wstring name_;         // from setItemName
    uint64_t contentSize_ = 0;  // bytes appended so far
    bool failed_ = false;       // a chunk or the name failed: no commit
};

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
        return ensureFolder(resolvedRoot()) ? kStatusOk : kStatusFailed;
    }

    std::wstring description() override { return resolvedRoot(); }

    void listItems(const MailboxPtr& mailbox, int32_t, ListCallback* callback,
                   int32_t storageArea) override {
        std::vector<ItemRecord> items;
        const int32_t status = isValidArea(storageArea)
                                   ? list(areaFolder(resolvedRoot(), storageArea), items)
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
            FileHandle file =
                openForReading(itemPath(areaFolder(resolvedRoot(), storageArea), itemId));
            ItemRecord record;
            if (!file.valid())
                status = statusOfOpenError(::GetLastError());
            else if (!readItemHead(file.get(), itemId, record))
                status = kStatusFailed;
            else {
                handle = new DirectoryReadHandle(mailbox, std::move(file), record.size);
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
            if (ensureFolder(folder)) {
                sweepPartials(folder, itemId);
                const std::wstring partial = folder + L"\\" + std::to_wstring(itemId) + L"." +
                                             std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                             std::to_wstring(++g_partialCounter) + kPartialSuffix;
                FileHandle file(::CreateFileW(partial.c_str(), GENERIC_WRITE, /*share=*/0, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                if (file.valid()) {
                    handle = new DirectoryWriteHandle(mailbox, std::move(file), partial,
                                                      itemPath(folder, itemId), itemId);
                    status = kStatusOk;
                }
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
            sweepPartials(folder, itemId);
        }
        mailbox->post(removedDelivery(callback, requestId, status));
    }

private:
    // Every intact item of the folder, by ascending id. Foreign, damaged and
    // unreadable files are skipped; a missing folder is an empty area.
    static int32_t list(const std::wstring& folder, std::vector<ItemRecord>& items) {
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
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
            FileHandle file = openForReading(folder + L"\\" + found.cFileName);
            ItemRecord record;
            if (file.valid() && readItemHead(file.get(), id, record))
                items.push_back(std::move(record));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        std::sort(items.begin(), items.end(),
                  [](const ItemRecord& a, const ItemRecord& b) { return a.id < b.id; });
        return kStatusOk;
    }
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

void failFileStepForTesting(FileStep step, int32_t callsToSkip) {
    g_failAfter[static_cast<int32_t>(step)].store(callsToSkip < 0 ? -1 : callsToSkip);
}

}  // namespace host
