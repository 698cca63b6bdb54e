// Entries through the directory store against the same safe save done with
// raw calls, in one run: 512 entries of 64 KiB written and read back
// through the entry store (the table's 128 slots, four rounds), and the
// same bytes saved the way the store saves an item: written under a
// temporary name (CreateFile, WriteFile, FlushFileBuffers when durable),
// moved over the old file (MoveFileEx), and read back with ReadFile, in the
// same rounds. Plain WriteFile and ReadFile over the same files are printed
// for information. Every side compares every byte read back. Under Wine
// every call that names a file is a round trip to the server (100-500 us),
// so the calls by name of each side are counted per entry and printed: the
// store's through the client library's imports, which this program points
// at counters. Prints the times, the ratio (raw time / our time: above 1
// means we are faster), the goals and their verdicts.
#include "core/entry_store.h"
#include "fs/path_tree.h"
#include "host/host_client.h"
#include "win/win32_handles.h"

#include "timing.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEntries = 512;
constexpr int32_t kSize = 64 * 1024;


// The store should move entries at no less than this share of the speed
// of the same safe save done with raw calls.
constexpr double kGoal = 0.9;

// ---- calls by file name -------------------------------------------------------

// The calls that name a file, by kind, while counting is on.
enum NameCall { kCreate, kMove, kRename, kDelete, kAttributes, kFolder, kFind, kFullPath, kNameCallKinds };
const char* const kNameCallNames[kNameCallKinds] = {"CreateFile", "MoveFileEx",     "rename by handle",
                                                    "DeleteFile", "GetFileAttributes", "CreateDirectory",
                                                    "FindFirstFile", "GetFullPathName"};
long g_nameCalls[kNameCallKinds];

HANDLE WINAPI countedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE model) {
    ++g_nameCalls[kCreate];
    return ::CreateFileW(name, access, share, security, disposition, flags, model);
}
BOOL WINAPI countedMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    ++g_nameCalls[kMove];
    return ::MoveFileExW(from, to, flags);
}
BOOL WINAPI countedSetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    if (kind == FileRenameInfo)
        ++g_nameCalls[kRename];
    return ::SetFileInformationByHandle(file, kind, info, size);
}
BOOL WINAPI countedDeleteFileW(LPCWSTR name) {
    ++g_nameCalls[kDelete];
    return ::DeleteFileW(name);
}
DWORD WINAPI countedGetFileAttributesW(LPCWSTR name) {
    ++g_nameCalls[kAttributes];
    return ::GetFileAttributesW(name);
}
BOOL WINAPI countedCreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
    ++g_nameCalls[kFolder];
    return ::CreateDirectoryW(name, security);
}
HANDLE WINAPI countedFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
    ++g_nameCalls[kFind];
    return ::FindFirstFileW(pattern, found);
}
DWORD WINAPI countedGetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* part) {
    ++g_nameCalls[kFullPath];
    return ::GetFullPathNameW(name, size, buffer, part);
}

// Points the client library's imports of the calls above at their counters;
// false when the library or one of its imports was not found.
bool countClientLibraryCalls() {
    struct Hook {
        const char* name;
        void* counter;
        bool found;
    } hooks[] = {
        {"CreateFileW", reinterpret_cast<void*>(&countedCreateFileW), false},
        {"MoveFileExW", reinterpret_cast<void*>(&countedMoveFileExW), false},
        {"SetFileInformationByHandle", reinterpret_cast<void*>(&countedSetFileInformationByHandle), false},
        {"DeleteFileW", reinterpret_cast<void*>(&countedDeleteFileW), false},
        {"GetFileAttributesW", reinterpret_cast<void*>(&countedGetFileAttributesW), false},
        {"CreateDirectoryW", reinterpret_cast<void*>(&countedCreateDirectoryW), false},
        {"FindFirstFileW", reinterpret_cast<void*>(&countedFindFirstFileW), false},
        {"GetFullPathNameW", reinterpret_cast<void*>(&countedGetFullPathNameW), false},
    };
    auto* base = reinterpret_cast<uint8_t*>(::GetModuleHandleA("hostclient.dll"));
    if (base == nullptr)
        return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0;
         ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0)
            continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (Hook& hook : hooks) {
                if (std::strcmp(name, hook.name) != 0)
                    continue;
                DWORD old = 0;
                ::VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
                slots->u1.Function = reinterpret_cast<DWORD>(hook.counter);
                ::VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
                hook.found = true;
            }
        }
    }
    for (const Hook& hook : hooks) {
        if (!hook.found)
            return false;
    }
    return true;
}

// The calls by name a pass made, per entry, by kind.
struct NameCallCounts {
    double perEntry[kNameCallKinds] = {};
    double total() const {
        double sum = 0;
        for (double n : perEntry)
            sum += n;
        return sum;
    }
};

void startCounting() { std::fill(g_nameCalls, g_nameCalls + kNameCallKinds, 0); }
NameCallCounts counted() {
    NameCallCounts out;
    for (int k = 0; k < kNameCallKinds; ++k)
        out.perEntry[k] = static_cast<double>(g_nameCalls[k]) / kEntries;
    return out;
}

struct Counter : sk::ReadListener, sk::WriteListener {
    explicit Counter(const std::vector<uint8_t>& expected) : expected(expected) {}
    void finished(sk::Entry*, sk::ByteBuffer* buffer, int32_t state) override {
        ok += state == sk::kReadCompleted && buffer->length == kSize &&
                      std::memcmp(buffer->data, expected.data(), kSize) == 0
                  ? 1
                  : 0;
        ++done;
    }
    void progress(float) override {}
    void finished(sk::Entry*, int32_t state) override {
        ok += state == sk::kWriteCompleted ? 1 : 0;
        ++done;
    }
    const std::vector<uint8_t>& expected;
    int done = 0;
    int ok = 0;
};

bool writeWhole(const std::wstring& path, const std::vector<uint8_t>& bytes, bool flush) {
    sk::ScopedHandle f(
        countedCreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid())
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && (!flush || ::FlushFileBuffers(f.get()));
    return f.close() && ok;
}

// The store's safe save with raw calls: written whole under a temporary
// name, flushed when durable, then moved over the old file.
bool saveSafely(const std::wstring& path, const std::vector<uint8_t>& bytes, bool durable) {
    const std::wstring partial = path + L".partial";
    if (!writeWhole(partial, bytes, durable))
        return false;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    return countedMoveFileExW(partial.c_str(), path.c_str(), flags) != FALSE;
}

bool readWholeAndCompare(const std::wstring& path, std::vector<uint8_t>& into,
                         const std::vector<uint8_t>& expected) {
    sk::ScopedHandle f(countedCreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid())
        return false;
    DWORD read = 0;
    const bool ok = ::ReadFile(f.get(), into.data(), static_cast<DWORD>(into.size()), &read, nullptr) &&
                    read == expected.size() && std::memcmp(into.data(), expected.data(), expected.size()) == 0;
    return f.close() && ok;
}


// One pass of the workload through the entry store; false when a transfer
// failed or a byte read back differs.
double storePass(sk::EntryStore* store, host::HostClient* client, const std::vector<uint8_t>& bytes, int32_t slots,
                 bool& intact) {
    Counter counter(bytes);
    sk::EntryInfo info;
    info.text1 = "bench entry";
    const auto drain = [&] {
        while (store->runningReads() + store->runningWrites() > 0 || client->pendingCallbacks() > 0) {
            client->dispatch();
            store->pump();
        }
    };
    const double start = seconds();
    for (int32_t n = 0; n < kEntries;) {
        // One round: every slot written, then every slot read back.
        const int32_t round = kEntries - n < slots ? kEntries - n : slots;
        int32_t k = 0;
        for (int32_t g = 0; g < sk::kGroupCount && k < round; ++g) {
            for (int32_t s = 0; s < sk::kCapacityTable[g] && k < round; ++s, ++k) {
                sk::ByteBuffer* buffer = sk::newByteBuffer(kSize);
                std::memcpy(buffer->data, bytes.data(), kSize);
                buffer->length = kSize;
                store->writeEntry(g, s, info, buffer, &counter);
            }
        }
        drain();
        k = 0;
        for (int32_t g = 0; g < sk::kGroupCount && k < round; ++g) {
            for (int32_t s = 0; s < sk::kCapacityTable[g] && k < round; ++s, ++k)
                store->readEntry(g, s, &counter);
        }
        drain();
        n += round;
    }
    intact = counter.ok == 2 * kEntries;
    return seconds() - start;
}

// How the raw side writes each file.
enum class RawSave { kPlain, kSafe };

// The same rounds with raw file calls: each file saved plainly or safely
// (`durable`: flushed, as a durable commit is), then read back.
double rawPass(const std::wstring& files, const std::vector<uint8_t>& bytes, int32_t slots, RawSave how,
               bool durable, bool& intact) {
    std::vector<uint8_t> readBack(kSize);
    int moved = 0;
    const double start = seconds();
    for (int32_t n = 0; n < kEntries;) {
        const int32_t round = kEntries - n < slots ? kEntries - n : slots;
        for (int32_t k = 0; k < round; ++k) {
            const std::wstring path = files + L"\\" + std::to_wstring(k) + L".bin";
            const bool saved = how == RawSave::kSafe ? saveSafely(path, bytes, durable)
                                                     : writeWhole(path, bytes, durable);
            moved += saved ? 1 : 0;
        }
        for (int32_t k = 0; k < round; ++k)
            moved += readWholeAndCompare(files + L"\\" + std::to_wstring(k) + L".bin", readBack, bytes) ? 1 : 0;
        n += round;
    }
    intact = moved == 2 * kEntries;
    return seconds() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void row(const char* what, double ours, double theirs, double ratio, bool intact, bool isGoal) {
    std::printf("  %-44s store %8.1f ms   raw %8.1f ms   ratio %.2f", what, ours * 1e3, theirs * 1e3, ratio);
    if (isGoal)
        std::printf("   goal %.2fx: %s", kGoal, ratio >= kGoal ? "met" : "NOT met");
    std::printf("%s\n", intact ? "" : "   (BYTES DIFFER)");
}

void callsRow(const char* what, const NameCallCounts& counts) {
    std::printf("  %-30s %5.2f a entry:", what, counts.total());
    for (int k = 0; k < kNameCallKinds; ++k) {
        if (counts.perEntry[k] > 0)
            std::printf("  %s %.2f", kNameCallNames[k], counts.perEntry[k]);
    }
    std::printf("\n");
}

// Whether the store makes no more calls by name of any kind than the safe
// save (a rename by handle stands for the save's move); names the kinds it
// makes more of.
bool onlyTheSafeSavesCalls(const char* what, const NameCallCounts& store, const NameCallCounts& safe) {
    bool within = true;
    for (int k = 0; k < kNameCallKinds; ++k) {
        if (k == kRename)
            continue;
        const double ours = store.perEntry[k] + (k == kMove ? store.perEntry[kRename] : 0);
        if (ours > safe.perEntry[k] + 1e-9) {
            std::printf("  %s: the store makes %.2f %s calls an entry, the safe save %.2f\n", what, ours,
                        kNameCallNames[k], safe.perEntry[k]);
            within = false;
        }
    }
    return within;
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "entry_store_bench";
    (void)sk::deleteTree(root.c_str(), /*force=*/true);
    ::CreateDirectoryA(root.c_str(), nullptr);
    const std::string storeFolder = root + "\\store";
    const std::wstring wideStore(storeFolder.begin(), storeFolder.end());
    host::setStoreRoot(wideStore.c_str());
    const std::string files = root + "\\files";
    const std::wstring wideFiles(files.begin(), files.end());
    ::CreateDirectoryA(files.c_str(), nullptr);

    std::vector<uint8_t> bytes(kSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);

    if (!countClientLibraryCalls()) {
        std::fprintf(stderr, "bench: the client library's file calls could not be counted\n");
        return 1;
    }
    alignas(4) unsigned char block[sizeof(host::HostClient)];
    auto* client = new (block) host::HostClient();
    if (client->connect(host::kProtocolVersion, host::kPluginSession, "bench", "") != 0) {
        std::fprintf(stderr, "bench: the directory store refused the connection\n");
        return 1;
    }
    auto* store = new sk::EntryStore(client);
    int32_t slots = 0;
    for (int32_t g = 0; g < sk::kGroupCount; ++g)
        slots += sk::kCapacityTable[g];

    // The disk is shared with whatever else the machine does, so single
    // passes swing by a factor of two or more: each round runs every pass
    // back to back, and the figures are medians over the rounds. The calls
    // by name are those of the last round.
    constexpr int kRounds = 5;
    enum Pass { kStorePlain, kSafePlain, kWritePlain, kStoreDurable, kSafeDurable, kWriteDurable, kPasses };
    bool intact = true;
    std::vector<double> times[kPasses];
    NameCallCounts calls[kPasses];
    std::vector<double> ratios[4];
    for (int r = 0; r < kRounds; ++r) {
        bool ok[kPasses];
        for (int durable = 0; durable < 2; ++durable) {
            host::setDurableCommits(durable != 0);
            const int at = durable != 0 ? kStoreDurable : kStorePlain;
            startCounting();
            times[at].push_back(storePass(store, client, bytes, slots, ok[at]));
            calls[at] = counted();
            startCounting();
            times[at + 1].push_back(rawPass(wideFiles, bytes, slots, RawSave::kSafe, durable != 0, ok[at + 1]));
            calls[at + 1] = counted();
            startCounting();
            times[at + 2].push_back(rawPass(wideFiles, bytes, slots, RawSave::kPlain, durable != 0, ok[at + 2]));
            calls[at + 2] = counted();
            ratios[2 * durable].push_back(times[at + 1].back() / times[at].back());
            ratios[2 * durable + 1].push_back(times[at + 2].back() / times[at].back());
        }
        for (bool passOk : ok)
            intact = intact && passOk;
    }

    delete store;
    client->~HostClient();
    (void)sk::deleteTree(root.c_str(), /*force=*/true);

    std::printf("512 entries of 64 KiB written and read back, every byte compared (medians of %d rounds; a\n"
                "ratio is the median of the rounds' ratios, raw time / store time)\n",
                kRounds);
    std::printf("against the same safe save with raw calls (temporary name, WriteFile, flush when durable,\n"
                "MoveFileEx over the old file; ReadFile back):\n");
    row("commits not flushed", median(times[kStorePlain]), median(times[kSafePlain]), median(ratios[0]), intact,
        true);
    row("durable commits", median(times[kStoreDurable]), median(times[kSafeDurable]), median(ratios[2]), intact,
        true);
    std::printf("for information, against plain WriteFile over the file and ReadFile back:\n");
    row("commits not flushed / plain files", median(times[kStorePlain]), median(times[kWritePlain]),
        median(ratios[1]), intact, false);
    row("durable commits / files flushed once written", median(times[kStoreDurable]),
        median(times[kWriteDurable]), median(ratios[3]), intact, false);
    std::printf("calls by file name, per entry (a write and a read):\n");
    callsRow("store, commits not flushed", calls[kStorePlain]);
    callsRow("store, durable commits", calls[kStoreDurable]);
    callsRow("raw safe save", calls[kSafePlain]);
    callsRow("raw safe save, durable", calls[kSafeDurable]);
    callsRow("plain files", calls[kWritePlain]);
    const bool fewer = onlyTheSafeSavesCalls("commits not flushed", calls[kStorePlain], calls[kSafePlain]) &
                       onlyTheSafeSavesCalls("durable commits", calls[kStoreDurable], calls[kSafeDurable]);
    std::printf("goal: the store makes no call by name the raw safe save does not: %s\n", fewer ? "met" : "NOT met");
    return intact ? 0 : 1;
}
