// archive_tool: lists, checks, unpacks, packs and scrambles zip archives of
// the profile the framework reads, through the framework's archive layer.
//
//   archive_tool [--key K] list ARCHIVE
//   archive_tool [--key K] test ARCHIVE
//   archive_tool [--key K] extract ARCHIVE DIR
//   archive_tool pack [--store] ARCHIVE FILE...
//   archive_tool encipher ARCHIVE KEY
//
// Exit codes: 0 done, 1 usage, 2 the archive was refused or could not be
// read, 3 an entry failed its check or could not be unpacked, 5 a local
// file could not be read or written.
#include "archive/archive_file_stream.h"
#include "archive/archive_source.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_writer.h"
#include "async/win32_handles.h"
#include "base/encoding.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sk;

constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitArchive = 2;
constexpr int kExitEntry = 3;
constexpr int kExitLocalFile = 5;

int usage() {
    std::fputs("usage: archive_tool [--key K] list|test ARCHIVE\n"
               "       archive_tool [--key K] extract ARCHIVE DIR\n"
               "       archive_tool pack [--store] ARCHIVE FILE...\n"
               "       archive_tool encipher ARCHIVE KEY\n",
               stderr);
    return kExitUsage;
}

// The whole file in an owned block; a status on failure.
ErrorCode readWholeFile(const char* path, MemoryBlockStream*& out) {
    ArchiveFileStream file;
    ErrorCode status = file.openRead(path);
    if (status != kStreamOk)
        return status;
    const int32_t size = file.size();
    if (size < 0)
        return kErrorNotSupported;
    out = makeStream<MemoryBlockStream>(size, /*full=*/true);
    status = size > 0 ? file.read(out->data(), size, nullptr) : kStreamOk;
    const ErrorCode closed = file.close();
    return status != kStreamOk ? status : closed;
}

// A file's bytes in an owned block.
struct LoadedFile {
    MemoryBlockStream* bytes = nullptr;
    ~LoadedFile() { destroyStream(bytes); }
};

std::vector<const ArchiveEntry*> sortedEntries(const ArchiveSource& source) {
    std::vector<const ArchiveEntry*> entries;
    source.entries().forEach([&](const ArchiveEntry& e) { entries.push_back(&e); });
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry* a, const ArchiveEntry* b) { return std::strcmp(a->path.c_str(), b->path.c_str()) < 0; });
    return entries;
}

bool isDirectoryEntry(const ArchiveEntry& e) { return e.path.length() > 0 && e.path[e.path.length() - 1] == '/'; }

// A relative path of plain elements: no drive, no root, no "..".
bool isSafeRelative(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Entry names are UTF-8: the file is made through the wide calls, so a
// name outside the ANSI code page keeps its characters.
bool writeWholeFile(const std::string& path, const uint8_t* data, int32_t size) {
    const RefString units = utf8ToUtf16(path.c_str(), static_cast<int32_t>(path.size()));
    const std::wstring wide(reinterpret_cast<const wchar_t*>(units.data()), static_cast<size_t>(units.length()) / 2);
    // Parent folders first, one element at a time.
    for (size_t at = wide.find(L'\\'); at != std::wstring::npos; at = wide.find(L'\\', at + 1))
        ::CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
    ScopedHandle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    DWORD put = 0;
    if (size > 0 && (::WriteFile(file.get(), data, static_cast<DWORD>(size), &put, nullptr) == FALSE ||
                     put != static_cast<DWORD>(size)))
        return false;
    return ::FlushFileBuffers(file.get()) != FALSE && file.close();
}

int withArchive(const char* path, const RefString& key, Executor* executor,
                int (*action)(ArchiveSource&, void*), void* context) {
    FileArchiveSource source(executor, path);
    const ErrorCode status = source.open(key);
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: %s refused: 0x%08X\n", path, static_cast<unsigned>(status));
        return kExitArchive;
    }
    return action(source, context);
}

int listAction(ArchiveSource& source, void*) {
    for (const ArchiveEntry* e : sortedEntries(source))
        std::printf("%10u %10u %s %s\n", e->uncompressedSize, e->compressedSize, e->deflated ? "deflated" : "stored  ",
                    e->path.c_str());
    return kExitDone;
}

// Reads every entry in the background; with a folder, writes each file.
int unpackAction(ArchiveSource& source, void* folder) {
    int result = kExitDone;
    for (const ArchiveEntry* e : sortedEntries(source)) {
        if (isDirectoryEntry(*e))
            continue;
        Completion* completion = source.openEntryAsync(e->path.span(), 0);
        (void)completion->wait(INFINITE);
        const ErrorCode status = completion->status();
        auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
        completion->release();
        if (status != kStreamOk) {
            std::printf("FAILED %s: 0x%08X\n", e->path.c_str(), static_cast<unsigned>(status));
            result = kExitEntry;
        } else if (folder == nullptr) {
            std::printf("ok %s\n", e->path.c_str());
        } else if (!isSafeRelative(e->path.c_str())) {
            std::printf("FAILED %s: not a relative path\n", e->path.c_str());
            result = kExitEntry;
        } else {
            std::string target = static_cast<const char*>(folder);
            target += '\\';
            for (char c : std::string(e->path.c_str()))
                target += c == '/' ? '\\' : c;
            if (!writeWholeFile(target, memory->data(), memory->size())) {
                std::fprintf(stderr, "archive_tool: cannot write %s\n", target.c_str());
                destroyStream(memory);
                return kExitLocalFile;
            }
            std::printf("extracted %s\n", e->path.c_str());
        }
        destroyStream(memory);
    }
    return result;
}

int pack(const char* archive, bool store, char** files, int count) {
    ArchiveFileStream out;
    if (out.create(archive) != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot create %s\n", archive);
        return kExitLocalFile;
    }
    ZipWriter writer(out);
    for (int i = 0; i < count; ++i) {
        std::string name = files[i];
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!isSafeRelative(name)) {
            std::fprintf(stderr, "archive_tool: %s is not a relative path\n", files[i]);
            return kExitUsage;
        }
        LoadedFile content;
        if (readWholeFile(files[i], content.bytes) != kStreamOk) {
            std::fprintf(stderr, "archive_tool: cannot read %s\n", files[i]);
            return kExitLocalFile;
        }
        uint32_t dosTime = (1u << 5 | 1u) << 16;
        WIN32_FILE_ATTRIBUTE_DATA attributes{};
        if (::GetFileAttributesExA(files[i], GetFileExInfoStandard, &attributes))
            dosTime = dosDateTimeFromFileTime(attributes.ftLastWriteTime);
        const ErrorCode status =
            writer.addEntry(RefString(name.c_str()), content.bytes->data(), content.bytes->size(), !store, dosTime);
        if (status != kStreamOk) {
            std::fprintf(stderr, "archive_tool: cannot add %s: 0x%08X\n", files[i], static_cast<unsigned>(status));
            return status == kErrorNotSupported ? kExitUsage : kExitLocalFile;
        }
    }
    if (writer.finish() != kStreamOk || out.close() != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot write %s\n", archive);
        return kExitLocalFile;
    }
    return kExitDone;
}

int encipher(const char* archive, const char* key) {
    EncipheringFileStream stream;
    ErrorCode status = stream.openForEnciphering(archive, RefString(key));
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot open %s: 0x%08X\n", archive, static_cast<unsigned>(status));
        return kExitLocalFile;
    }
    status = stream.encipher();
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: %s refused: 0x%08X\n", archive, static_cast<unsigned>(status));
        return kExitArchive;
    }
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    RefString key;
    if (at + 1 < argc && std::strcmp(argv[at], "--key") == 0) {
        key = argv[at + 1];
        at += 2;
    }
    if (at >= argc)
        return usage();
    const std::string command = argv[at++];
    const int left = argc - at;
    if (command == "list" && left == 1) {
        InlineExecutor executor;
        return withArchive(argv[at], key, &executor, listAction, nullptr);
    }
    if ((command == "test" && left == 1) || (command == "extract" && left == 2)) {
        // Background reads on a queue of their own, as a module loads them.
        WorkQueueThread queue;
        if (!queue.start()) {
            std::fputs("archive_tool: cannot start the work queue\n", stderr);
            return kExitArchive;
        }
        return withArchive(argv[at], key, &queue, unpackAction, command == "extract" ? argv[at + 1] : nullptr);
    }
    if (command == "pack" && key.isEmpty()) {
        const bool store = left > 0 && std::strcmp(argv[at], "--store") == 0;
        if (store)
            ++at;
        if (argc - at < 1)
            return usage();
        return pack(argv[at], store, argv + at + 1, argc - at - 1);
    }
    if (command == "encipher" && left == 2 && key.isEmpty())
        return encipher(argv[at], argv[at + 1]);
    return usage();
}
