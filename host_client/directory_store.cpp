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
#include "host_client/item_files.h"
#include "host_client/store_handles.h"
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

using namespace store_files;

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

std::atomic<uint32_t> g_partialCounter{0};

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
                handle = makeDirectoryReadHandle(handles_, mailbox, std::move(file), head,
                                                 ItemPlace{storageArea, folder, path, itemId});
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
                handle = makeDirectoryWriteHandle(handles_, mailbox, std::move(file), partial,
                                                  itemPath(folder, itemId), itemId);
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

}  // namespace host
